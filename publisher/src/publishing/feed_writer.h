// The feed text of a FeedContent, as it is served (the body).
#ifndef VELMORA_PUBLISHER_FEED_WRITER_H
#define VELMORA_PUBLISHER_FEED_WRITER_H

#include <string>

#include "publishing/feed_content.h"

// Each value on a line of its own, right after its keyword's colon: the
// scanner takes the rest of a keyword's line as the value, whatever words
// and colons it holds. The texts must have passed the text rules.
std::string write_feed(const FeedContent &content);

#endif  // VELMORA_PUBLISHER_FEED_WRITER_H
