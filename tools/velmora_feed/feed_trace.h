// The trace of a feed scan: one line per scanner action,
//   CLEAR_OPTIONS | CLEAR_HINT | APPLY_OPTIONS | COMMIT_HINT | VALUE <keyword> <value>
// with the value's backslashes and unprintable bytes escaped (\n, \t, \\,
// \xHH), so that every action is one line of printable ASCII.
#ifndef VELMORA_FEED_TRACE_H
#define VELMORA_FEED_TRACE_H

#include <cstddef>
#include <cstdio>

#include "feed/feed_scanner.h"

class FeedTrace {
public:
    // Writes to out, which the caller keeps open until finish.
    explicit FeedTrace(FILE *out);
    FeedTrace(const FeedTrace &) = delete;
    FeedTrace &operator=(const FeedTrace &) = delete;

    // Scanner actions writing this trace; their context is the FeedTrace.
    static const FeedActions &actions();

    // Writes out what is still buffered; false when any write failed.
    bool finish();

private:
    static constexpr size_t kBufferBytes = 65536;

    void line(const char *text, size_t length);
    void value(FeedKeyword keyword, const char *text, size_t length);
    void put_escaped(const unsigned char *bytes, size_t length, const char *hex);
    void flush();

    FILE *out_;
    bool failed_ = false;
    size_t used_ = 0;
    char buffer_[kBufferBytes];
};

#endif  // VELMORA_FEED_TRACE_H
