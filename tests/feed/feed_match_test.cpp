// Where the scanner says its matches stand, also far behind its first
// buffer and with carriage returns dropped before them.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "feed/feed_scanner.h"

namespace {

struct Seen {
    FeedMatch match;
    uint64_t offset;
    size_t length;
    bool operator==(const Seen &other) const {
        return match == other.match && offset == other.offset && length == other.length;
    }
};

// GoogleTest finds this by argument lookup and uses it to print a readable match when a comparison
// fails.
void PrintTo(const Seen &seen, std::ostream *out) {
    *out << "{" << static_cast<int>(seen.match) << " at " << seen.offset << ", " << seen.length << "}";
}

std::vector<Seen> matches_of(const std::string &feed) {
    std::vector<Seen> seen;
    FILE *input = tmpfile();
    fwrite(feed.data(), 1, feed.size(), input);
    rewind(input);
    // The initialiser goes by position: five actions do nothing and the sixth collects the matches
    // into the vector passed as context.
    FeedActions actions = {[](void *) {}, [](void *) {}, [](void *) {}, [](void *) {},
                           [](void *, FeedKeyword, const char *, size_t) {},
                           [](void *context, FeedMatch match, uint64_t offset, size_t length) {
                               static_cast<std::vector<Seen> *>(context)->push_back({match, offset, length});
                           }};
    feed_scan(input, actions, &seen, nullptr);
    fclose(input);
    return seen;
}

TEST(FeedMatchTest, OffsetsCountTheScannedBytes) {
    // The sizes put the feed at the start, just before and on byte 8192, on byte 16384 and far
    // beyond both.
    for (size_t filler : {0u, 8191u, 8192u, 16384u, 40000u}) {
        SCOPED_TRACE(filler);
        // Carriage returns are dropped before offsets are counted.
        const std::string feed = std::string(filler, '\n') + "\r\r" + "hint\nid  :x\nend hint\n";
        // Counted from the end of the filler, "hint" takes 0 to 3 and its newline 4. The keyword
        // match covers "id", both blanks and the colon, 5 to 9; the value includes its newline, 10
        // and 11; "end hint" starts at 12.
        const std::vector<Seen> expected = {
            {FeedMatch::HintOpen, filler, 4},
            {FeedMatch::Keyword, filler + 5, 5},
            {FeedMatch::Value, filler + 10, 2},
            {FeedMatch::BlockEnd, filler + 12, 8},
        };
        EXPECT_EQ(expected, matches_of(feed));
    }
}

}  // namespace
