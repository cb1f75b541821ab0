/*
 * Turns a change into text and stores it as one audit entry. The two text builders make the before
 * and after strings, with hint_audit_text going through audit_text; the shorter audit_change adds
 * the system user and the verb's time and hands on to the longer one, which writes to the
 * database.
 */
#include "audit_change.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "feed_timing.h"
#include "line_escape.h"

namespace {

// Enough for any passwd entry seen in practice; grown on ERANGE.
constexpr size_t kFirstPasswdBuffer = 1024;
constexpr size_t kLargestPasswdBuffer = 1 << 20;

}  // namespace

std::string audit_text(const AuditFields &fields) {
    std::string text;
    // Escaping both parts leaves the newline as a separator only; it goes before each field but
    // the first.
    for (const auto &[key, value] : fields)
        text += (text.empty() ? "" : "\n") + line_escaped(key) + "=" + line_escaped(value);
    return text;
}

std::string hint_audit_text(const StoredHint &hint) {
    AuditFields fields = {{"id", hint.id},   {"line1", hint.line1}, {"line2", hint.line2},
                          {"url", hint.url}, {"start", hint.start}, {"end", hint.end}};
    // A hint with no end time recorded gets no such line at all, not an empty one.
    if (hint.ended_at) fields.push_back({"ended", utc_time_text(*hint.ended_at)});
    return audit_text(fields);
}

std::string system_user_name() {
    const uid_t uid = geteuid();
    std::vector<char> buffer(kFirstPasswdBuffer);
    for (;;) {
        struct passwd entry {};
        struct passwd *found = nullptr;
        const int result = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // Doubles from 1024 up to 1 MiB; if that is still too small, the number is answered.
        if (result == ERANGE && buffer.size() < kLargestPasswdBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // The name lies inside buffer, so it is copied into the returned string before buffer
        // goes.
        if (result == 0 && found && found->pw_name && *found->pw_name) return found->pw_name;
        return std::to_string(uid);
    }
}

void audit_change(Database &database, const std::string &who, int64_t at, const std::string &what,
                  const std::optional<std::string> &application, const std::string &before,
                  const std::string &after) {
    database.add_audit_entry({0, at, who, what, application, before, after});
}

void audit_change(VerbContext &c, const std::string &what, const std::optional<std::string> &application,
                  const std::string &before, const std::string &after) {
    audit_change(c.database, system_user_name(), c.now, what, application, before, after);
}
