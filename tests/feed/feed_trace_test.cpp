/*
 * Runs whole feed texts through feed_scan with FeedTrace's actions as callbacks and compares, byte
 * for byte, the text the trace writes. The path in trace_of is feed, temporary file, scanner,
 * trace, second temporary file, string. The last test skips the scanner and calls an action
 * directly on a stream that cannot be written, to see that finish reports it.
 */
#include "feed_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "file_contents.h"

using namespace std::string_literals;

namespace {

// The trace of a feed, through the scanner as velmora-feed runs it.
std::string trace_of(const std::string &feed) {
    FILE *input = tmpfile();
    FILE *out = tmpfile();
    EXPECT_TRUE(input && out);
    if (!input || !out) return {};
    fwrite(feed.data(), 1, feed.size(), input);
    // Reading must start at the first byte, and C asks for a repositioning between writing and
    // reading one stream.
    rewind(input);
    FeedTrace *trace = new FeedTrace(out);  // its buffer is big for a stack
    feed_scan(input, FeedTrace::actions(), trace, nullptr);
    // finish has to come before contents reads the file, because the trace holds output back in
    // its own buffer.
    EXPECT_TRUE(trace->finish());
    delete trace;
    std::string text = contents(out);
    fclose(input);
    fclose(out);
    return text;
}

// "end:" with a colon is a value line, so the hint stays open until END HINT, which closes it in
// capitals too. The blank after "url:" remains part of the value.
TEST(FeedTraceTest, OneLinePerAction) {
    EXPECT_EQ("CLEAR_OPTIONS\n"
              "VALUE url x\\n\n"
              "VALUE backupurl y\\n\n"
              "APPLY_OPTIONS\n"
              "CLEAR_HINT\n"
              "VALUE url  z\\n\n"
              "VALUE end \\n\n"
              "COMMIT_HINT\n",
              trace_of("options url:x\nbackupurl:y\nend options\nhint url: z\nend:\nEND HINT\n"));
}

TEST(FeedTraceTest, ValueBytesAreEscaped) {
    struct Escape {
        const char *name;
        // A std::string rather than a C string, so that the zero byte case keeps what follows the
        // zero.
        std::string value;  // after "id:", before the newline
        std::string written;
    };
    const Escape cases[] = {
        {"printable ASCII as it is", "a Z~ !", "a Z~ !"},
        {"tab", "a\tb", "a\\tb"},
        {"backslash", "a\\b", "a\\\\b"},
        {"zero byte", "a\0b"s, "a\\x00b"},
        {"control bytes", "\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"high bytes in lower-case hex", "\x80\xab\xff", "\\x80\\xab\\xff"},
        {"a carriage return never arrives", "a\rb", "ab"},
    };
    for (const Escape &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ("CLEAR_HINT\nVALUE id " + c.written + "\\n\n", trace_of("hint id:" + c.value + "\n"));
    }
}

TEST(FeedTraceTest, LongTracesGoOutWhole) {
    // Values that fill the trace's buffer many times over, escaped to four
    // times their length.
    std::string feed = "hint\n";
    std::string expected = "CLEAR_HINT\n";
    for (int i = 0; i < 40; i++) {
        // Each length is one more than the last, so the values do not all meet the buffer's end
        // alike. 8000 bytes become 32000 characters.
        const std::string value(8000 + i, static_cast<char>(0x80 + i));
        feed += "line1:" + value + "\n";
        std::string written;
        // Room for one escape: backslash, x, two hex digits and the terminating zero.
        char hex[5];
        snprintf(hex, sizeof hex, "\\x%02x", 0x80 + i);
        for (size_t k = 0; k < value.size(); k++) written += hex;
        expected += "VALUE line1 " + written + "\\n\n";
    }
    EXPECT_EQ(expected, trace_of(feed));
}

TEST(FeedTraceTest, AFailedWriteIsReported) {
    FILE *file = tmpfile();
    ASSERT_NE(nullptr, file);
    // A second stream on the file, for reading only: every write fails.
#if defined(_WIN32)
    FILE *read_only = _fdopen(_dup(_fileno(file)), "r");
#else
    FILE *read_only = fdopen(dup(fileno(file)), "r");
#endif
    ASSERT_NE(nullptr, read_only);
    FeedTrace *trace = new FeedTrace(read_only);
    FeedTrace::actions().clear_staged_hint(trace);
    EXPECT_FALSE(trace->finish());
    delete trace;
    fclose(read_only);
    fclose(file);
}

}  // namespace
