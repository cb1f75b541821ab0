#include "feed_trace.h"

#include <cstring>

namespace {

// Bytes written as they are: printable ASCII except the backslash.
struct PlainTable {
    bool plain[256];
};

constexpr PlainTable plain_table() {
    PlainTable table = {};
    for (int c = 0x20; c <= 0x7E; c++) table.plain[c] = c != '\\';
    return table;
}

constexpr PlainTable kPlain = plain_table();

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

void FeedTrace::line(const char *text, size_t length) { put(text, length); }

void FeedTrace::value(FeedKeyword keyword, const char *text, size_t length) {
    put("VALUE ", 6);
    const char *name = feed_keyword_name(keyword);
    put(name, strlen(name));
    put(" ", 1);
    static const char kHex[] = "0123456789abcdef";
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < length) {
        size_t run = i;
        while (run < length && kPlain.plain[bytes[run]]) run++;
        put(text + i, run - i);
        if (run == length) break;
        const unsigned char c = bytes[run];
        if (c == '\n') {
            put("\\n", 2);
        } else if (c == '\t') {
            put("\\t", 2);
        } else if (c == '\\') {
            put("\\\\", 2);
        } else {
            const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
            put(escape, 4);
        }
        i = run + 1;
    }
    put("\n", 1);
}

void FeedTrace::put(const char *bytes, size_t length) {
    if (used_ + length > kBufferBytes) {
        flush();
        if (length > kBufferBytes) {
            if (fwrite(bytes, 1, length, out_) != length) failed_ = true;
            return;
        }
    }
    memcpy(buffer_ + used_, bytes, length);
    used_ += length;
}

void FeedTrace::flush() {
    if (used_ && fwrite(buffer_, 1, used_, out_) != used_) failed_ = true;
    used_ = 0;
}
