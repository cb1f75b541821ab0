// An application's options and hints as one text, for drafts and for the
// published versions kept to restore: "options" and "hint" lines open a
// block, key=value lines (escaped, line_escape.h) fill it.
#ifndef VELMORA_PUBLISHER_FEED_SNAPSHOT_H
#define VELMORA_PUBLISHER_FEED_SNAPSHOT_H

#include <optional>
#include <string>
#include <vector>

#include "database/database.h"

struct FeedSnapshot {
    StoredOptions options;
    std::vector<StoredHint> hints;
};

std::string snapshot_text(const FeedSnapshot &snapshot);

// Nothing when text is not one snapshot_text wrote.
std::optional<FeedSnapshot> read_snapshot(const std::string &text);

#endif  // VELMORA_PUBLISHER_FEED_SNAPSHOT_H
