/*
 * Turns a keyword's enum value into its table spelling.
 */
#include "feed/feed_patterns.h"

using feed_scanner::kKeywordCount;
using feed_scanner::kKeywords;

const char *feed_keyword_name(FeedKeyword keyword) {
    const size_t index = static_cast<size_t>(keyword);
    // Values past End give "", never null.
    return index < kKeywordCount ? kKeywords[index].text : "";
}
