#include "publishing/served_versions.h"

#include <algorithm>
#include <limits>
#include <optional>

std::vector<ServedVersion> served_versions(Database &database, const std::string &application) {
    std::vector<ServedVersion> versions;
    for (const FeedVersion &version : database.feed_versions(application, std::numeric_limits<int64_t>::max())) {
        std::optional<FeedSnapshot> snapshot = read_snapshot(version.content);
        if (snapshot) versions.push_back({version.published_at, std::move(*snapshot)});
    }
    std::reverse(versions.begin(), versions.end());  // they come newest first
    return versions;
}
