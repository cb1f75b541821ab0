#include "feed/feed_input.h"

#include <cstring>

#include "feed/scan_bytes_common.h"

namespace feed_scanner {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEndOfText = 0x1A;  // the input ends where this stands

// Drops carriage returns and cuts at the first 0x1A; returns the bytes kept.
size_t filter_input(unsigned char *data, size_t length, bool *ended) {
    if (const void *stop = memchr(data, kEndOfText, length)) {
        length = static_cast<size_t>(static_cast<const unsigned char *>(stop) - data);
        *ended = true;
    }
    unsigned char *out = static_cast<unsigned char *>(memchr(data, kCarriageReturn, length));
    if (!out) return length;
    // Where one stands, more usually follow (CRLF lines): eight bytes at a
    // time, moved whole when they hold none, else without a branch per byte.
    const unsigned char *in = out + 1;
    const unsigned char *end = data + length;
    for (; end - in >= 8; in += 8) {
        unsigned char bytes[8];
        memcpy(bytes, in, 8);
        if (!zero_bytes(load8(bytes) ^ 0x0D0D0D0D0D0D0D0Dull)) {
            memcpy(out, bytes, 8);
            out += 8;
            continue;
        }
        for (unsigned char c : bytes) {
            *out = c;
            out += c != kCarriageReturn;
        }
    }
    for (; in < end; in++) {
        const unsigned char c = *in;
        *out = c;
        out += c != kCarriageReturn;
    }
    return static_cast<size_t>(out - data);
}

}  // namespace

bool refill(Scanner &s) {
    while (!s.ended) {
        if (s.pos == s.fill) {
            s.base += s.fill;
            s.pos = s.fill = 0;
        } else if (kCapacity - s.fill < kReadBytes && s.pos > 0) {
            s.base += s.pos;
            memmove(s.buffer, s.buffer + s.pos, s.fill - s.pos);
            s.fill -= s.pos;
            s.pos = 0;
        }
        const size_t room = kCapacity - s.fill;
        const size_t want = room < kReadBytes ? room : kReadBytes;
        unsigned char *at = s.buffer + s.fill;
        size_t got = fread(at, 1, want, s.input);
        // fread comes back short only at the end of the file or on an error.
        if (got < want && (feof(s.input) || ferror(s.input))) s.ended = true;
        got = filter_input(at, got, &s.ended);
        s.fill += got;
        s.buffer[s.fill] = 0;
        s.buffer[s.fill + 1] = 0;
        if (got > 0) return true;
    }
    return false;
}

size_t skip_blanks(Scanner &s, size_t offset, size_t most) {
    for (;;) {
        const unsigned char *t = s.buffer + s.pos;
        while (offset < most && is_blank(t[offset])) offset++;  // the end marker is no blank
        if (offset == most || s.pos + offset < s.fill || !refill(s)) return offset;
    }
}

void pass_blanks(Scanner &s) {
    for (;;) {
        while (is_blank(s.buffer[s.pos + 1])) s.pos++;  // the end marker is no blank
        if (s.pos + 1 < s.fill || !refill(s)) return;
    }
}

}  // namespace feed_scanner
