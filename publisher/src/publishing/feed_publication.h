// An application's feed as it would be served, with the library's verdict
// on it: every change is judged on the whole feed it leads to.
#ifndef VELMORA_PUBLISHER_FEED_PUBLICATION_H
#define VELMORA_PUBLISHER_FEED_PUBLICATION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "feed/feed_check.h"
#include "publishing/refusal.h"

struct Publication {
    std::string text;                     // the body as served
    std::optional<Refusal> refusal;       // why it cannot be served; none when it can
    std::vector<FeedCheckLine> warnings;  // of the feed check
};

Publication build_publication(const Application &application, const StoredOptions &options,
                              const std::vector<StoredHint> &hints, int64_t now);

// The warnings as "warning: line N: ..." lines.
void print_warnings(const std::vector<FeedCheckLine> &warnings, FILE *out);

#endif  // VELMORA_PUBLISHER_FEED_PUBLICATION_H
