// An application's feed as it is served: what the writer writes and the
// round-trip check expects back, in the application's code page.
#ifndef VELMORA_PUBLISHER_FEED_CONTENT_H
#define VELMORA_PUBLISHER_FEED_CONTENT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "publishing/refusal.h"

// Texts as bytes of the code page; "now" and "never" are left out of the
// feed.
using FeedHint = HintTexts;

struct FeedContent {
    bool has_options = false;
    std::vector<std::pair<std::string, std::string>> options;  // every key, in block order
    std::vector<FeedHint> hints;
};

// What the feed of application carries at now: the options block once any
// option is set, each hint that is live or ended but still served (an ended
// one with the end date that takes it off hosts). Refused when a stored
// text has no form in the code page.
Refusable<FeedContent> served_feed(const Application &application, const StoredOptions &options,
                                   const std::vector<StoredHint> &hints, int64_t now);

#endif  // VELMORA_PUBLISHER_FEED_CONTENT_H
