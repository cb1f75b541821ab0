/*
 * Writes the scanner's actions as text, one line each, through a buffer of its own. Each of the
 * actions appends to that buffer, which is flushed when the next piece might not fit, and finish
 * flushes the rest. A write error is remembered and shows only in finish's result, so finish has
 * to be called last.
 */
#include "feed_trace.h"

#include <cstring>

namespace {

// How each byte is written: 0 as it is, else the length of its escape.
struct EscapeTable {
    unsigned char length[256];
};

// The three named bytes come after the loop, since they override it: newline and tab go from 4 to
// 2, the backslash from 0 to 2. The backslash needs an escape so that a literal "\n" in a value
// cannot be mistaken for a newline.
constexpr EscapeTable escape_table() {
    EscapeTable table = {};
    for (int c = 0; c < 256; c++) table.length[c] = c < 0x20 || c > 0x7E ? 4 : 0;
    table.length[static_cast<unsigned char>('\n')] = 2;
    table.length[static_cast<unsigned char>('\t')] = 2;
    table.length[static_cast<unsigned char>('\\')] = 2;
    return table;
}

constexpr EscapeTable kEscapes = escape_table();
constexpr size_t kLongestEscape = 4;  // \xHH
// This must cover the longest keyword name: 6 + 24 + 1 leaves one byte of the 32 for the newline
// after an empty value.
constexpr size_t kLongestPrefix = 32;  // "VALUE " and a keyword and a space

}  // namespace

FeedTrace::FeedTrace(FILE *out) : out_(out) {}

const FeedActions &FeedTrace::actions() {
    static const FeedActions kActions = {
        [](void *trace) { static_cast<FeedTrace *>(trace)->line("CLEAR_OPTIONS\n", 14); },
        [](void *trace) { static_cast<FeedTrace *>(trace)->line("APPLY_OPTIONS\n", 14); },
        [](void *trace) { static_cast<FeedTrace *>(trace)->line("CLEAR_HINT\n", 11); },
        [](void *trace) { static_cast<FeedTrace *>(trace)->line("COMMIT_HINT\n", 12); },
        [](void *trace, FeedKeyword keyword, const char *text, size_t length) {
            static_cast<FeedTrace *>(trace)->value(keyword, text, length);
        },
    };
    return kActions;
}

bool FeedTrace::finish() {
    flush();
    if (fflush(out_) != 0) failed_ = true;
    return !failed_;
}

// length must not exceed kBufferBytes, as even an emptied buffer is not checked again.
void FeedTrace::line(const char *text, size_t length) {
    if (used_ + length > kBufferBytes) flush();
    memcpy(buffer_ + used_, text, length);
    used_ += length;
}

void FeedTrace::value(FeedKeyword keyword, const char *text, size_t length) {
    // Written in pieces that surely fit, each straight into the buffer.
    const char *name = feed_keyword_name(keyword);
    const size_t name_length = strlen(name);
    if (used_ + kLongestPrefix > kBufferBytes) flush();
    char *out = buffer_ + used_;
    memcpy(out, "VALUE ", 6);
    memcpy(out + 6, name, name_length);
    out[6 + name_length] = ' ';
    used_ += 7 + name_length;

    static const char kHex[] = "0123456789abcdef";
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < length) {
        // Room is reckoned for the worst case, 4 bytes a character and the final newline: 10
        // characters ask for 41 free bytes, even if none needs an escape.
        if (used_ + kLongestEscape * (length - i) + 1 > kBufferBytes) {
            flush();
            if (kLongestEscape * (length - i) + 1 > kBufferBytes) {
                // Longer than the buffer can surely hold: a piece at a time.
                const size_t piece = (kBufferBytes - 1) / kLongestEscape;
                // The remainder is longer than a piece here, so this cannot read past the text.
                // The next pass flushes again if need be.
                put_escaped(bytes + i, piece, kHex);
                i += piece;
                continue;
            }
        }
        put_escaped(bytes + i, length - i, kHex);
        break;
    }
    buffer_[used_++] = '\n';
}

// The caller has made room for 4 bytes per byte.
void FeedTrace::put_escaped(const unsigned char *bytes, size_t length, const char *hex) {
    // Byte 0x1B becomes \x1b. The bytes are unsigned, so those above 0x7F index the table
    // correctly.
    char *out = buffer_ + used_;
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = bytes[i];
        switch (kEscapes.length[c]) {
        case 0:
            *out++ = static_cast<char>(c);
            break;
        case 2:
            out[0] = '\\';
            out[1] = c == '\n' ? 'n' : c == '\t' ? 't' : '\\';
            out += 2;
            break;
        default:
            out[0] = '\\';
            out[1] = 'x';
            out[2] = hex[c >> 4];
            out[3] = hex[c & 0xF];
            out += 4;
            break;
        }
    }
    used_ = static_cast<size_t>(out - buffer_);
}

void FeedTrace::flush() {
    if (used_ && fwrite(buffer_, 1, used_, out_) != used_) failed_ = true;
    // Emptied even after a failed write, so that later lines still have room; failed_ stays set.
    used_ = 0;
}
