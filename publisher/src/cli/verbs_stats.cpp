// stats: the reports of the last days, counted as the console's statistics
// count them.
#include <cinttypes>

#include "publishing/line_escape.h"
#include "cli/command_line.h"
#include "publishing/event_statistics.h"
#include "publishing/refused_feeds.h"

namespace {

constexpr int64_t kDefaultDays = 7;

// Valid JSON whose text a terminal shows rather than obeys: the controls
// JSON allows raw (0x7f, U+0080 to U+009F) are escaped too.
std::string json_string(const std::string &text) {
    std::string quoted = "\"";
    for (size_t at = 0; at < text.size(); at++) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const unsigned char next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f || (c == 0xc2 && (next & 0xe0) == 0x80)) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c == 0xc2 ? next : c);
            quoted += escape;
            at += c == 0xc2;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// Anyone may report any id: the terminal is shown its escapes, never its
// control bytes. Feeds that hosts refused are no downloads: they follow in
// a table of their own, when there are any.
void write_table(FILE *out, const std::vector<EventCount> &counts) {
    fprintf(out, "%-10s  %-7s  %8s  %s\n", "day", "action", "count", "id");
    bool refused_feeds = false;
    for (const EventCount &row : counts) {
        refused_feeds = refused_feeds || row.action == kUnverifiedAction;
        if (row.action == kUnverifiedAction) continue;
        fprintf(out, "%-10s  %-7s  %8" PRId64 "  %s\n", line_escaped(row.day).c_str(), line_escaped(row.action).c_str(),
                row.count, line_escaped(row.hint_id).c_str());
    }
    if (!refused_feeds) return;
    fprintf(out, "\nrefused feeds\n%-10s  %-12s  %8s\n", "day", "reason", "count");
    for (const EventCount &row : counts)
        if (row.action == kUnverifiedAction)
            fprintf(out, "%-10s  %-12s  %8" PRId64 "\n", line_escaped(row.day).c_str(),
                    line_escaped(row.hint_id).c_str(), row.count);
}

void write_json(FILE *out, const std::vector<EventCount> &counts) {
    fputs("[", out);
    for (size_t i = 0; i < counts.size(); i++)
        fprintf(out, "%s\n  {\"day\": %s, \"action\": %s, \"id\": %s, \"count\": %" PRId64 "}", i ? "," : "",
                json_string(counts[i].day).c_str(), json_string(counts[i].action).c_str(),
                json_string(counts[i].hint_id).c_str(), counts[i].count);
    fputs(counts.empty() ? "]\n" : "\n]\n", out);
}

int show_stats(VerbContext &verb) {
    int64_t days = kDefaultDays;
    if (const std::string *given = verb.arguments.value("days")) {
        days = given->empty() || given->size() > 5 || given->find_first_not_of("0123456789") != std::string::npos
                   ? 0
                   : std::stoll(*given);
        if (days < 1 || days > kMostStatsDays)
            return say_error(verb.err, kExitUsage,
                             "--days takes a whole number 1 to " + std::to_string(kMostStatsDays));
    }
    const std::string *format_given = verb.arguments.value("format");
    const std::string format = format_given ? *format_given : "table";
    if (format != "table" && format != "csv" && format != "json")
        return say_error(verb.err, kExitUsage, "--format takes table, csv or json, not \"" + format + "\"");
    const std::optional<Application> application = named_application(verb);
    if (!application) return kExitRefused;
    const StatsRange range = stats_range(days, verb.now);
    const std::vector<EventCount> counts = stats_counts(verb.database, application->name, range);
    if (format == "csv") {
        // As the console's statistics page offers it for download.
        const std::string csv = stats_csv(counts, range);
        fwrite(csv.data(), 1, csv.size(), verb.out);
    } else {
        (format == "json" ? write_json : write_table)(verb.out, counts);
    }
    return kExitDone;
}

}  // namespace

const std::vector<Verb> &stats_verbs() {
    static const std::vector<Verb> verbs = {
        {"stats", "", "APP [--days N] [--format table|csv|json]", {"days", "format"}, {}, 1, 1, show_stats},
    };
    return verbs;
}
