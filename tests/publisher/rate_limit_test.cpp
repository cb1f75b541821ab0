// The report rate limit on a clock the test sets.
#include "http/rate_limit.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenBucket, TakesTheBurstThenRefillsAtTheRate) {
    // 2 tokens a second, 3 at most; full at time 0.
    TokenBucket bucket(2, 3, 0);
    const struct {
        double now;
        bool taken;
        int64_t retry_after;  // when not taken
    } cases[] = {
        {0, true, 0},     {0, true, 0},      {0, true, 0},
        {0, false, 1},    {0.25, false, 1},  // half a token
        {0.5, true, 0},   {0.5, false, 1},   {10, true, 0},   // refilled to the burst, not beyond
        {10, true, 0},    {10, true, 0},     {10, false, 1},
        {9, false, 1},  // a clock stepping back gives nothing
    };
    for (const auto &c : cases) {
        int64_t retry_after = 0;
        EXPECT_EQ(bucket.take(c.now, retry_after), c.taken) << c.now;
        if (!c.taken) EXPECT_EQ(retry_after, c.retry_after) << c.now;
    }
}

TEST(TokenBucket, RetryAfterIsWholeSecondsUntilAToken) {
    TokenBucket slow(0.25, 1, 0);
    int64_t retry_after = 0;
    ASSERT_TRUE(slow.take(0, retry_after));
    EXPECT_FALSE(slow.take(0, retry_after));
    EXPECT_EQ(retry_after, 4);
    EXPECT_FALSE(slow.take(2.5, retry_after));
    EXPECT_EQ(retry_after, 2);
}

TEST(RateLimit, KeepsABucketPerClientAndZeroTurnsItOff) {
    int64_t retry_after = 0;
    RateLimit limit(1, 1);
    EXPECT_TRUE(limit.take("10.0.0.1", 0, retry_after));
    EXPECT_FALSE(limit.take("10.0.0.1", 0, retry_after));
    EXPECT_TRUE(limit.take("10.0.0.2", 0, retry_after));
    for (const auto &[rate, burst] : {std::pair{0.0, 5.0}, std::pair{5.0, 0.0}}) {
        RateLimit off(rate, burst);
        for (int i = 0; i < 100; i++) EXPECT_TRUE(off.take("10.0.0.1", 0, retry_after));
    }
}

}  // namespace
