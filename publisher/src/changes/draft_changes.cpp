#include "changes/draft_changes.h"

#include "changes/audit_change.h"
#include "changes/feed_draft.h"

Refusable<> restore_version(Database &database, const Application &application, const std::string &who, int64_t now,
                            const std::string &version) {
    for (const FeedVersion &kept : database.feed_versions(application.name, 1000000)) {
        if (std::to_string(kept.version) != version) continue;
        const std::optional<FeedSnapshot> snapshot = read_snapshot(kept.content);
        if (!snapshot) return Refusal{"version " + version + " cannot be read"};
        database.remove_draft(application.name);
        save_draft(database, application, *snapshot, who, now);
        audit_change(database, who, now, "restore", application.name, "", audit_text({{"version", version}}));
        return Done{};
    }
    return Refusal{"\"" + application.name + "\" has no version " + version};
}

Refusable<> discard_draft(Database &database, const Application &application, const std::string &who, int64_t now) {
    if (!database.draft(application.name)) return Refusal{"\"" + application.name + "\" has no draft"};
    database.remove_draft(application.name);
    audit_change(database, who, now, "draft discard", application.name, "", "");
    return Done{};
}
