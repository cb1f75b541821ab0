// The feed text of a FeedContent, as it is served (the body).
#ifndef VELMORA_PUBLISHER_FEED_WRITER_H
#define VELMORA_PUBLISHER_FEED_WRITER_H

#include <cstddef>
#include <string>
#include <vector>

#include "publishing/feed_content.h"

// Each value on a line of its own, right after its keyword's colon: the
// scanner takes the rest of a keyword's line as the value, whatever words
// and colons it holds. The texts must have passed the text rules.
// hint_lines, when given, gets the line (from 1) each hint block opens on.
std::string write_feed(const FeedContent &content, std::vector<size_t> *hint_lines = nullptr);

#endif  // VELMORA_PUBLISHER_FEED_WRITER_H
