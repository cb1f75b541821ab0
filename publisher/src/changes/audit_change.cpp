#include "changes/audit_change.h"

#include "publishing/line_escape.h"

std::string audit_text(const AuditFields &fields) {
    std::string text;
    for (const auto &[key, value] : fields)
        text += (text.empty() ? "" : "\n") + line_escaped(key) + "=" + line_escaped(value);
    return text;
}

std::string hint_audit_text(const StoredHint &hint) {
    AuditFields fields = {{"id", hint.id},   {"line1", hint.line1}, {"line2", hint.line2},
                          {"url", hint.url}, {"start", hint.start}, {"end", hint.end}};
    if (hint.ended) fields.push_back({"ended", "yes"});
    return audit_text(fields);
}

std::string audited_what(const std::string &what, bool force, size_t warnings) {
    if (!force || warnings == 0) return what;
    return what + " --force (past " + std::to_string(warnings) + (warnings == 1 ? " warning)" : " warnings)");
}

void audit_change(Database &database, const std::string &who, int64_t at, const std::string &what,
                  const std::optional<std::string> &application, const std::string &before,
                  const std::string &after) {
    database.add_audit_entry({0, at, who, what, application, before, after});
}
