// audit: the audit list, newest first, each change with what it changed.
#include <algorithm>
#include <set>

#include "cli/command_line.h"
#include "publishing/feed_timing.h"

namespace {

constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kLargestLimit = 1000000;

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string key_of(const std::string &line) { return line.substr(0, line.find('=')); }

// before and after as one list: a line kept as "    ", one gone as "  - ",
// one new as "  + ", each new value right after the old one of its key.
void write_difference(FILE *out, const std::string &before, const std::string &after) {
    const std::vector<std::string> old_lines = lines_of(before), new_lines = lines_of(after);
    const std::set<std::string> old_set(old_lines.begin(), old_lines.end());
    const std::set<std::string> new_set(new_lines.begin(), new_lines.end());
    std::vector<bool> written(new_lines.size(), false);
    for (const std::string &line : old_lines) {
        if (new_set.count(line)) {
            fprintf(out, "    %s\n", line.c_str());
            continue;
        }
        fprintf(out, "  - %s\n", line.c_str());
        for (size_t i = 0; i < new_lines.size(); i++)
            if (!written[i] && !old_set.count(new_lines[i]) && key_of(new_lines[i]) == key_of(line)) {
                fprintf(out, "  + %s\n", new_lines[i].c_str());
                written[i] = true;
            }
    }
    for (size_t i = 0; i < new_lines.size(); i++)
        if (!written[i] && !old_set.count(new_lines[i])) fprintf(out, "  + %s\n", new_lines[i].c_str());
}

int show_audit(VerbContext &verb) {
    int64_t limit = kDefaultLimit;
    if (const std::string *given = verb.arguments.value("limit")) {
        limit = given->empty() || given->size() > 7 || given->find_first_not_of("0123456789") != std::string::npos
                    ? 0
                    : std::stoll(*given);
        if (limit < 1 || limit > kLargestLimit)
            return say_error(verb.err, kExitUsage,
                             "--limit takes a whole number 1 to " + std::to_string(kLargestLimit));
    }
    // An application since removed still has its entries: the name is not
    // looked up.
    std::optional<std::string> application;
    if (!verb.arguments.words.empty()) application = verb.arguments.words[0];
    for (const AuditEntry &entry : verb.database.audit_entries(limit, application)) {
        fprintf(verb.out, "%s  %s  %s", utc_time_text(entry.at).c_str(), entry.who.c_str(), entry.what.c_str());
        if (entry.application) fprintf(verb.out, "  \"%s\"", entry.application->c_str());
        fputc('\n', verb.out);
        write_difference(verb.out, entry.before, entry.after);
    }
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &audit_verbs() {
    static const std::vector<Verb> verbs = {
        {"audit", "", "[APP] [--limit N]", {"limit"}, {}, 0, 1, show_audit},
    };
    return verbs;
}
