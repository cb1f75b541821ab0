// The feed scanner: picks options blocks and hint blocks out of a fetched
// HTTP response and hands their values to the feed's value actions.
#ifndef VELMORA_FEED_SCANNER_H
#define VELMORA_FEED_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The sixteen keywords; the two "url" keywords are told apart by block.
enum class FeedKeyword {
    // options block
    Update,
    Gethints,
    Cgi,
    Url,
    Backupurl,
    Attempts,
    Date,
    Usedefaults,
    Random,
    Referrer,
    // hint block
    Id,
    Line1,
    Line2,
    HintUrl,
    Start,
    End,
};

// The longest token the scanner takes, in characters; a longer one ends the
// scan where it stands.
constexpr size_t kFeedTokenMax = 8191;

// The lower-case spelling of a keyword, as the feed writes it ("url" for both).
const char *feed_keyword_name(FeedKeyword keyword);

// The matches that change what the scanner does, for tools that explain a
// feed: where each one stands.
enum class FeedMatch {
    OptionsOpen,  // "options" or "OPTIONS" outside blocks
    HintOpen,     // "hint" or "HINT" outside blocks
    BlockEnd,     // a block's end marker
    Keyword,      // a keyword with its blanks and colon
    Value,        // the rest of the keyword's line, newline included
};

// What the scanner calls as it meets blocks and values. Every entry but
// matched is required; context is passed through untouched.
struct FeedActions {
    void (*clear_staged_options)(void *context);
    void (*apply_staged_options)(void *context);
    void (*clear_staged_hint)(void *context);
    void (*commit_staged_hint)(void *context);
    // text: everything after the colon up to and including the newline,
    // zero-terminated at text[length]; it may hold NUL bytes of its own.
    // Valid during the call only.
    void (*store_feed_value)(void *context, FeedKeyword keyword, const char *text, size_t length);
    // Optional (null: not called): before the action of each match, where it
    // begins among the scanned bytes (carriage returns dropped) and its length.
    void (*matched)(void *context, FeedMatch match, uint64_t offset, size_t length);
};

// Scans input from its current position to its end (or its first 0x1A byte),
// dropping every carriage return. Characters that no rule matches are copied
// to echo (null: discarded). A token longer than 8191 characters ends the
// scan where it stands: no action for it, nothing after it. A value line
// ends it as soon as it passes 8191 characters, whether a newline would
// come or not; an unfinished last value line of 8191 characters or fewer
// goes to echo. A read error ends the input where it stands: what
// was read is scanned to its end as for any other end of input. Its one
// buffer (16386 bytes, whatever the input) comes from
// platform().allocate_buffer; without it nothing is scanned. Reads at most
// 8192 bytes at a time. One scan at a time per thread; keeps no state
// between scans.
void feed_scan(FILE *input, const FeedActions &actions, void *context, FILE *echo);

#endif  // VELMORA_FEED_SCANNER_H
