#include "feed/feed_lines.h"

#include <cstddef>
#include <cstdint>

#include "feed/feed_patterns.h"
#include "feed/feed_blocks.h"
#include "feed/scan_bytes.h"

namespace feed_scanner {
namespace {

// A keyword and its colon at p, the common case at the start of a line:
// the keyword, its length with the colon in *key; else kNever. No other
// pattern of the block can match as far, and no keyword with its colon
// begins another, so one slot at most fits. head: the first 8 bytes at p,
// read before a terminator was stored there.
template <State block>
inline size_t colon_keyword_at(uint64_t head, const unsigned char *p, size_t *key) {
    constexpr const ColonTable &table = block == State::OptionsBlock ? kOptionsColons : kHintColons;
    const size_t first = head & 0xFF;
    for (size_t k = 0; k < kSlots; k++) {
        const LetterPattern &pattern = kColonPatterns.of[table.starts[first][k]];
        if ((head & load8(pattern.mask)) == load8(pattern.bytes) &&
            (!table.long_keywords || (load8(p + 8) & load8(pattern.mask + 8)) == load8(pattern.bytes + 8))) {
            *key = kKeywords[table.starts[first][k]].length + 1;
            return table.starts[first][k];
        }
    }
    return kNever;
}

// Eight bytes of text as load8 reads them from the data.
inline uint64_t spelling(const char (&text)[9]) { return load8(reinterpret_cast<const unsigned char *>(text)); }

// A block word at p, all capitals or all lower case, from the 8 bytes
// there: its length, else 0.
inline size_t block_word_at(uint64_t bytes, const BlockTable &table) {
    const uint64_t word = bytes & load8(table.word_mask);
    return word == load8(table.word_bytes_upper) || word == load8(table.word_bytes_lower) ? table.word_length : 0;
}

// The block's end marker in its plainest spelling, one blank between the
// words, at p: its length, else 0. Nothing else can match as far there.
inline size_t plain_end_marker_at(uint64_t head, const unsigned char *p, const BlockTable &table) {
    constexpr uint64_t kFour = 0xFFFFFFFF;
    const uint64_t end = head & kFour;
    if (end != (spelling("end \0\0\0\0") & kFour) && end != (spelling("END \0\0\0\0") & kFour)) return 0;
    const size_t word = block_word_at(load8(p + 4), table);
    return word ? 4 + word : 0;
}

// The newlines of a window of the data, found at once so that finding a
// line's end does not wait for the line before it.
struct Newlines {
    unsigned char *w;  // the window's first byte
    uint64_t bits;     // its newlines from the scan position on

    // The first newline from the scan position on, taken off; null when it
    // lies beyond the last whole window before end.
    unsigned char *take(const unsigned char *end) {
        while (!bits) {
            if (end - w < static_cast<ptrdiff_t>(2 * kWindow)) return nullptr;
            w += kWindow;
            bits = newline_bits(w);
        }
        unsigned char *newline = w + lowest_bit(bits);
        bits &= bits - 1;
        return newline;
    }
};

}  // namespace

bool take_lines(Scanner &s) {
    if (s.fill - s.pos <= kWindowReach) return false;
    const FeedActions &actions = *s.actions;
    unsigned char *const buffer = s.buffer;
    const unsigned char *const end = buffer + s.fill;
    const unsigned char *const limit = end - kWindowReach;  // a step begins before it
    const auto report = [&](FeedMatch match, const unsigned char *at, size_t length) {
        if (actions.matched) actions.matched(s.context, match, s.base + static_cast<size_t>(at - buffer), length);
    };
    unsigned char *p = buffer + s.pos;
    Newlines newlines = {p, newline_bits(p)};
    State state = s.state;
    uint64_t head = load8(p);
    // p: before limit, its first 8 bytes in head.
    for (;;) {
        unsigned char *next = nullptr;  // where the next step begins
        if ((head & 0xFF) == '\n') {  // echoed between blocks, skipped inside
            if (!newlines.take(end)) break;  // the one at p
            if (state == State::Outside) echo_byte(s, '\n');
            next = p + 1;
        } else if (state == State::Outside) {
            constexpr uint64_t kTwo = 0xFFFF, kFour = 0xFFFFFFFF;
            if ((head & kTwo) == (spelling("//\0\0\0\0\0\0") & kTwo)) {
                unsigned char *newline = newlines.take(end);  // the comment takes it
                if (!newline) break;
                next = newline + 1;
            } else if ((head & kFour) == (spelling("hint\0\0\0\0") & kFour) ||
                       (head & kFour) == (spelling("HINT\0\0\0\0") & kFour)) {
                s.state = state = State::HintBlock;
                report(FeedMatch::HintOpen, p, 4);
                act(s, actions.clear_staged_hint);
                next = p + 4;
            } else if (block_word_at(head, kOptionsTable)) {
                s.state = state = State::OptionsBlock;
                report(FeedMatch::OptionsOpen, p, 7);
                act(s, actions.clear_staged_options);
                next = p + 7;
            } else {
                break;
            }
        } else {
            const bool options = state == State::OptionsBlock;
            size_t key = 0;
            const size_t pattern = options ? colon_keyword_at<State::OptionsBlock>(head, p, &key)
                                           : colon_keyword_at<State::HintBlock>(head, p, &key);
            if (pattern == kNever) {
                const size_t marker = plain_end_marker_at(head, p, options ? kOptionsTable : kHintTable);
                if (!marker) break;
                s.state = state = State::Outside;
                report(FeedMatch::BlockEnd, p, marker);
                act(s, options ? actions.apply_staged_options : actions.commit_staged_hint);
                next = p + marker;
            } else {
                // No pattern holds a newline: the first one ends the value.
                unsigned char *newline = newlines.take(end);
                if (!newline) break;
                const unsigned char *text = p + key;
                unsigned char *after = newline + 1;
                const size_t length = static_cast<size_t>(after - text);
                if (length > kTokenMax) break;
                report(FeedMatch::Keyword, p, key);
                report(FeedMatch::Value, text, length);
                // As store_value; nothing waits for the echo inside a block.
                // The next step's bytes are read before the terminator goes
                // over the first of them.
                p = after;
                const bool more = p < limit;
                if (more) head = load8(after);
                const unsigned char saved = *after;
                *after = 0;
                actions.store_feed_value(s.context, static_cast<FeedKeyword>(pattern),
                                         reinterpret_cast<const char *>(text), length);
                *after = saved;
                if (!more) break;
                continue;
            }
        }
        p = next;
        if (p >= limit) break;
        head = load8(p);
    }
    const bool took = p != buffer + s.pos;
    s.pos = static_cast<size_t>(p - buffer);
    return took;
}

}  // namespace feed_scanner
