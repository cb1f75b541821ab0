#include "feed/feed_scanner.h"

#include <cstdint>
#include <cstring>

#include "feed/feed_blocks.h"
#include "feed/feed_input.h"
#include "feed/feed_lines.h"
#include "feed/feed_patterns.h"
#include "feed/scan_bytes.h"
#include "platform/platform.h"

// How it goes fast: most positions cannot begin any pattern, and a position
// can only begin one if it and the next byte are the first two letters of
// some pattern (the pair filter). Away from the edge of the buffered data,
// 64 positions are tested at once and only those whose letters are complete
// get a branch of their own; near the edge, and for long runs of blanks, a
// careful path reads on byte by byte. Value lines and comments go by memchr.
// Most of a feed, though, is lines of a few kinds (keyword, colon, value;
// block words; comments; empty lines): away from the edge these are taken
// a line at a time, each classified by its first bytes, with the newlines
// of 64 bytes found at once (take_lines).
//
// Here: the state dispatch, outside blocks, comments and value lines read
// on. Beside it: the patterns and the pair filter (feed_patterns.h), the
// buffer, its refill and the echo (feed_input.*), the tests of bytes in
// words for the build's CPU (scan_bytes*.h), whole lines (feed_lines.*)
// and the blocks (feed_blocks.*).

namespace feed_scanner {
namespace {

// Handles the byte at pos, which may begin a pattern of OUTSIDE.
inline void outside_at(Scanner &s) {
    switch (s.buffer[s.pos]) {
    case '\n':
        echo_byte(s, '\n');
        s.pos++;
        break;
    case '/':
        if (spelt_at(s, 0, "//", 2)) {
            s.pos += 2;
            s.state = State::Comment;
        } else {
            s.pos++;
        }
        break;
    case '*':
        s.pos += spelt_at(s, 0, "*/", 2) ? 2 : 1;
        break;
    case 'O':
    case 'o':
        if (word_at(s, 0, "OPTIONS", "options", 7)) {
            report_match(s, FeedMatch::OptionsOpen, 7);
            s.pos += 7;
            act(s, s.actions->clear_staged_options);
            s.state = State::OptionsBlock;
        } else {
            s.pos++;
        }
        break;
    case 'H':
    case 'h':
        if (word_at(s, 0, "HINT", "hint", 4)) {
            report_match(s, FeedMatch::HintOpen, 4);
            s.pos += 4;
            act(s, s.actions->clear_staged_hint);
            s.state = State::HintBlock;
        } else {
            s.pos++;
        }
        break;
    default:  // a zero byte of the data
        s.pos++;
        break;
    }
}

// Every word of OUTSIDE is at most 7 bytes: with this much data behind a
// window, no candidate in it reads on, so the buffer stays where it is.
constexpr size_t kOutsideReach = kWindow + 8;

bool scan_outside(Scanner &s) {
    while (s.state == State::Outside) {
        if (s.fill - s.pos > kOutsideReach) {
            // Between blocks a newline or a word mostly comes next: the byte
            // at hand first, as that costs no window.
            const unsigned char *p = s.buffer + s.pos;
            if (kOutsideTable.filter.first[p[0]] & kOutsideTable.filter.second[p[1]]) {
                if (!take_lines(s)) outside_at(s);
                continue;
            }
            // Partial words stand close together here: one window serves all
            // of its candidates instead of being tested again after each.
            const size_t w = s.pos;
            uint64_t candidates = window_candidates(s.buffer + w, kOutsideTable.filter, kOutsideTable.pairs);
            while (candidates) {
                const size_t at = w + lowest_bit(candidates);
                candidates &= candidates - 1;
                if (at < s.pos) continue;  // inside the "*/" just taken
                s.pos = at;
                outside_at(s);
                if (s.state != State::Outside) return true;
            }
            if (s.pos < w + kWindow) s.pos = w + kWindow;
            continue;
        }
        skip_plain(s, kOutsideTable.filter);
        if (s.pos == s.fill) {
            if (!refill(s)) return false;
            continue;
        }
        outside_at(s);
    }
    return true;
}

bool scan_comment(Scanner &s) {
    for (;;) {
        const unsigned char *p = s.buffer + s.pos;
        if (const void *newline = memchr(p, '\n', s.fill - s.pos)) {
            s.pos = static_cast<size_t>(static_cast<const unsigned char *>(newline) - s.buffer) + 1;
            s.state = State::Outside;
            return true;
        }
        s.pos = s.fill;
        if (!refill(s)) return false;
    }
}

// A value line that passes kTokenMax characters is too long whether or not
// a newline comes later, so the scan ends there without reading on.
bool scan_value(Scanner &s) {
    const size_t held = ahead(s, kTokenMax + 1);
    const unsigned char *start = s.buffer + s.pos;
    if (const void *newline = memchr(start, '\n', held < kTokenMax ? held : kTokenMax)) {
        store_value(s, static_cast<size_t>(static_cast<const unsigned char *>(newline) - start) + 1);
        s.state = s.block;
        return true;
    }
    if (held > kTokenMax) return false;
    // The input ends before a newline, so the value pattern fails at every
    // remaining position: each byte goes to the echo in turn.
    echo_run(s, start, held);
    s.pos = s.fill;
    return false;
}

}  // namespace
}  // namespace feed_scanner

void feed_scan(FILE *input, const FeedActions &actions, void *context, FILE *echo) {
    using namespace feed_scanner;
    if (!input) return;
    Scanner s;
    s.input = input;
    s.echo = echo;
    s.actions = &actions;
    s.context = context;
    s.buffer = static_cast<unsigned char *>(platform().allocate_buffer(kCapacity + kEndMarkers));
    if (!s.buffer) return;
    s.base = 0;
    s.pos = s.fill = 0;
    s.buffer[0] = s.buffer[1] = 0;
    s.ended = false;
    s.state = State::Outside;
    s.block = State::Outside;
    s.pending = FeedKeyword::Update;
    s.echo_used = 0;

    bool going = true;
    while (going) {
        switch (s.state) {
        case State::Outside:
            going = scan_outside(s);
            break;
        case State::Comment:
            going = scan_comment(s);
            break;
        case State::OptionsBlock:
            going = scan_block<State::OptionsBlock>(s);
            break;
        case State::HintBlock:
            going = scan_block<State::HintBlock>(s);
            break;
        case State::Value:
            going = scan_value(s);
            break;
        }
    }
    if (s.echo) flush_echo(s);
    platform().release_buffer(s.buffer);
}
