#include "changes/draft_changes.h"

#include <algorithm>

#include "changes/audit_change.h"
#include "changes/feed_draft.h"

Refusable<Restored> restore_version(Database &database, const Application &application, const std::string &who,
                                    int64_t now, const std::string &version) {
    for (const FeedVersion &kept : database.feed_versions(application.name, 1000000)) {
        if (std::to_string(kept.version) != version) continue;
        const std::optional<FeedSnapshot> snapshot = read_snapshot(kept.content);
        if (!snapshot) return Refusal{"version " + version + " cannot be read"};
        const std::vector<StoredHint> served = database.hints(application.name);
        FeedSnapshot restored{snapshot->options, {}};
        Restored said;
        for (const StoredHint &hint : snapshot->hints) {
            const auto now_served = std::find_if(served.begin(), served.end(),
                                                 [&hint](const StoredHint &row) { return row.id == hint.id; });
            if (now_served == served.end()) {
                said.left_out.push_back(hint.id);
            } else if (now_served->ended && !hint.ended) {
                restored.hints.push_back(*now_served);
                said.kept_ended.push_back(hint.id);
            } else {
                restored.hints.push_back(hint);
            }
        }
        database.remove_draft(application.name);
        save_draft(database, application, restored, who, now);
        audit_change(database, who, now, "restore", application.name, "", audit_text({{"version", version}}));
        return said;
    }
    return Refusal{"\"" + application.name + "\" has no version " + version};
}

Refusable<> discard_draft(Database &database, const Application &application, const std::string &who, int64_t now) {
    if (!database.draft(application.name)) return Refusal{"\"" + application.name + "\" has no draft"};
    database.remove_draft(application.name);
    audit_change(database, who, now, "draft discard", application.name, "", "");
    return Done{};
}
