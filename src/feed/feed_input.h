// The feed scanner's input and output: the one buffer that the input is
// read into, with what reads on as a match needs more of it, and the echo of
// the bytes that no rule takes.
#ifndef VELMORA_FEED_INPUT_H
#define VELMORA_FEED_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "feed/feed_patterns.h"
#include "feed/feed_scanner.h"

namespace feed_scanner {

constexpr size_t kReadBytes = 8192;          // the most one fread asks for
constexpr size_t kCapacity = 16384;          // data bytes: a pending match plus a read behind it
constexpr size_t kEndMarkers = 2;            // zero bytes behind the data: every skip loop ends there
constexpr size_t kTokenMax = kFeedTokenMax;  // the token buffer's characters, terminator not counted
constexpr size_t kEchoStage = 512;           // echo bytes gathered before one fwrite

// The most a pending match holds from its start: a value line reads on to
// one byte past the limit, and letters with blanks to the limit and a
// block word (7) behind them. Whatever the feed, a read always finds room.
constexpr size_t kPendingMost = kTokenMax + 7;
static_assert(kPendingMost < kCapacity, "no pending match fills the buffer");

// One scan: its buffer, where it stands in the feed, and its echo.
struct Scanner {
    FILE *input;
    FILE *echo;
    const FeedActions *actions;
    void *context;
    // Data lives in buffer[0, fill); buffer[fill] and the byte after it are
    // zero. Everything before pos is consumed; a pending match starts at pos.
    unsigned char *buffer;  // kCapacity data bytes and the end markers
    uint64_t base;          // where buffer[0] stands among the scanned bytes
    size_t pos;
    size_t fill;
    bool ended;  // nothing more will be read
    State state;
    State block;  // where Value returns to
    FeedKeyword pending;
    size_t echo_used;
    unsigned char echo_stage[kEchoStage];
};

// Reads more input behind the data, keeping everything from pos on; offsets
// from pos stay valid, pointers into the buffer do not. Called with at most
// kPendingMost bytes from pos on, so there is room once they are moved to
// the front. False when nothing more is to come: end of file, 0x1A or a
// read error.
bool refill(Scanner &s);

// Bytes available from pos, at least wanted unless the input has ended.
inline size_t ahead(Scanner &s, size_t wanted) {
    while (s.fill - s.pos < wanted && refill(s)) {
    }
    return s.fill - s.pos;
}

// Words are short and mostly differ early: a loop beats a call.
inline bool spelt_at(Scanner &s, size_t offset, const char *text, size_t length) {
    if (ahead(s, offset + length) < offset + length) return false;
    const unsigned char *t = s.buffer + s.pos + offset;
    for (size_t i = 0; i < length; i++)
        if (t[i] != static_cast<unsigned char>(text[i])) return false;
    return true;
}

// A block word is all capitals or all lower case.
inline bool word_at(Scanner &s, size_t offset, const char *upper, const char *lower, size_t length) {
    return spelt_at(s, offset, upper, length) || spelt_at(s, offset, lower, length);
}

// Offset of the first byte after the blanks that begin at offset, reading
// on as far as they go, but no further than most.
size_t skip_blanks(Scanner &s, size_t offset, size_t most);

// Moves pos on to the last blank of the run it stands in, reading on as far
// as the run goes and holding only that blank.
void pass_blanks(Scanner &s);

// Moves pos on to the next byte that may begin a pattern, or to fill.
inline void skip_plain(Scanner &s, const PairFilter &filter) {
    const unsigned char *p = s.buffer + s.pos;
    unsigned bits = filter.first[p[0]];
    // Unrolled: each test reads one byte further only once the pair before
    // it has failed, so nothing past the second end marker is read.
    for (;;) {
        const unsigned char c1 = p[1];
        if (bits & filter.second[c1]) break;
        bits = filter.first[c1];
        const unsigned char c2 = p[2];
        if (bits & filter.second[c2]) {
            p += 1;
            break;
        }
        bits = filter.first[c2];
        const unsigned char c3 = p[3];
        if (bits & filter.second[c3]) {
            p += 2;
            break;
        }
        bits = filter.first[c3];
        const unsigned char c4 = p[4];
        if (bits & filter.second[c4]) {
            p += 3;
            break;
        }
        bits = filter.first[c4];
        p += 4;
    }
    s.pos = static_cast<size_t>(p - s.buffer);
}

// --- output --------------------------------------------------------------

inline void flush_echo(Scanner &s) {
    if (s.echo_used) fwrite(s.echo_stage, 1, s.echo_used, s.echo);
    s.echo_used = 0;
}

inline void echo_byte(Scanner &s, unsigned char c) {
    if (!s.echo) return;
    if (s.echo_used == kEchoStage) flush_echo(s);
    s.echo_stage[s.echo_used++] = c;
}

inline void echo_run(Scanner &s, const unsigned char *data, size_t length) {
    if (!s.echo) return;
    flush_echo(s);
    fwrite(data, 1, length, s.echo);
}

// Tells a caller that asked where a match of length bytes at pos stands.
inline void report_match(Scanner &s, FeedMatch match, size_t length) {
    if (s.actions->matched) s.actions->matched(s.context, match, s.base + s.pos, length);
}

// Echo gathered so far goes out before an action, so that an action writing
// to the same stream keeps the order.
inline void act(Scanner &s, void (*action)(void *context)) {
    if (s.echo) flush_echo(s);
    action(s.context);
}

// Hands over the value line of length bytes that starts at pos: in place,
// terminated for the call only; the end markers keep buffer[pos + length]
// inside the allocation. One byte in and out: a wider store would stall the
// wider loads of the next line that overlap it.
inline void store_value(Scanner &s, size_t length) {
    if (s.echo_used) flush_echo(s);
    report_match(s, FeedMatch::Value, length);
    unsigned char *text = s.buffer + s.pos;
    const unsigned char saved = text[length];
    text[length] = 0;
    s.actions->store_feed_value(s.context, s.pending, reinterpret_cast<const char *>(text), length);
    text[length] = saved;
    s.pos += length;
}

}  // namespace feed_scanner

#endif  // VELMORA_FEED_INPUT_H
