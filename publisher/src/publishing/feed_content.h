// An application's feed as it is served: what the writer writes and the
// round-trip check expects back, in the application's code page.
#ifndef VELMORA_PUBLISHER_FEED_CONTENT_H
#define VELMORA_PUBLISHER_FEED_CONTENT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "publishing/host_holdings.h"
#include "publishing/refusal.h"

// Texts as bytes of the code page; "now" and "never" are left out of the
// feed.
using FeedHint = HintTexts;

struct FeedContent {
    bool has_options = false;
    std::vector<std::pair<std::string, std::string>> options;  // every key, in block order
    std::vector<FeedHint> hints;
    std::vector<size_t> ended_copies;  // of hints: the publisher's copies that take a hint off hosts
};

// The feed of application with these options and the hints the feed
// carries (host_holdings.h): the options block once any option is set.
// Refused when a stored text has no form in the code page.
Refusable<FeedContent> served_feed(const Application &application, const StoredOptions &options,
                                   const std::vector<FeedEntry> &entries);

#endif  // VELMORA_PUBLISHER_FEED_CONTENT_H
