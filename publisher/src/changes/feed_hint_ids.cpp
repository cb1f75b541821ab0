#include "changes/feed_hint_ids.h"

#include <limits>
#include <optional>

#include "publishing/feed_snapshot.h"

FeedHintIds feed_hint_ids(Database &database, const std::string &application) {
    FeedHintIds ids;
    for (const StoredHint &hint : database.hints(application)) ids.insert(hint.id);
    for (const FeedVersion &version : database.feed_versions(application, std::numeric_limits<int64_t>::max())) {
        const std::optional<FeedSnapshot> snapshot = read_snapshot(version.content);
        if (!snapshot) continue;
        for (const StoredHint &hint : snapshot->hints) ids.insert(hint.id);
    }
    return ids;
}
