// Every written feed is read back through the library's own scanner and
// values, exactly as a host reads it, and must give what was written.
#ifndef VELMORA_PUBLISHER_FEED_ROUND_TRIP_H
#define VELMORA_PUBLISHER_FEED_ROUND_TRIP_H

#include <string>

#include "feed/feed_values.h"
#include "publishing/feed_content.h"

struct RoundTrip {
    // Of the last options block the library read; Applied when there was none.
    FeedVerdict options_verdict = FeedVerdict::Applied;
    std::string mismatch;  // empty when the feed reads back as content
};

// application: its name in the code page, under which the library judges ids.
RoundTrip read_back(const std::string &application, const FeedContent &content, const std::string &text);

#endif  // VELMORA_PUBLISHER_FEED_ROUND_TRIP_H
