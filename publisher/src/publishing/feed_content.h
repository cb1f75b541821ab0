// An application's feed as it is served: what the writer writes and the
// round-trip check expects back, in the application's code page.
#ifndef VELMORA_PUBLISHER_FEED_CONTENT_H
#define VELMORA_PUBLISHER_FEED_CONTENT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"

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
// one with the end date that takes it off hosts). False with the reason in
// error when a stored text has no form in the code page.
bool served_feed(const Application &application, const StoredOptions &options, const std::vector<StoredHint> &hints,
                 int64_t now, FeedContent &content, std::string &error);

#endif  // VELMORA_PUBLISHER_FEED_CONTENT_H
