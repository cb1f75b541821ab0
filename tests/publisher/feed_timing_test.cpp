#include "publishing/feed_timing.h"

#include <gtest/gtest.h>

#include "publishing/feed_content.h"
#include "publishing/feed_writer.h"

namespace {

constexpr int64_t kHour = 60 * 60;
constexpr int64_t kDay = 24 * kHour;
// 2030-03-10 00:00 UTC and times around it that cross a date line somewhere.
constexpr int64_t kMidnight = 1899331200;
const int64_t kTimes[] = {kMidnight, kMidnight + 9 * kHour + 59 * 60, kMidnight + 10 * kHour, kMidnight + 12 * kHour,
                          kMidnight + 23 * kHour + 59 * 60};

bool after(const HintDate &a, const HintDate &b) {
    if (a.year != b.year) return a.year > b.year;
    if (a.month != b.month) return a.month > b.month;
    return a.day > b.day;
}

TEST(FeedTiming, AnEndedHintsEndDateIsAfterTodayInEveryZone) {
    for (int64_t now : kTimes) {
        const HintDate end = ended_hint_end_date(now);
        for (int zone = -12; zone <= 14; zone++)
            EXPECT_TRUE(after(end, date_at_utc_offset(now, zone))) << now << " at UTC" << zone;
        // ... and no later than need be: tomorrow where the day is furthest on.
        EXPECT_FALSE(after(end, date_at_utc_offset(now + kDay, 14))) << now;
    }
}

TEST(FeedTiming, AHintIsLeftOutOnceItEndedAtUtcMinus12) {
    const struct {
        const char *end;
        int64_t now;
        bool ended;
    } cases[] = {
        {"3/10/2030", kMidnight, false},  // still 3/9 at UTC-12
        {"3/10/2030", kMidnight + 12 * kHour - 1, false},
        {"3/10/2030", kMidnight + 12 * kHour, true},
        {"3/11/2030", kMidnight + 12 * kHour, false},
        {"never", kMidnight, false},
    };
    for (const auto &c : cases) {
        StoredHint hint;
        hint.id = "h";
        hint.end = c.end;
        EXPECT_EQ(!hint_served(hint, 7, c.now), c.ended) << c.end << " at " << c.now;
        EXPECT_EQ(bool(judge_hint_removal(hint, 7, c.now)), c.ended) << c.end << " at " << c.now;
    }
}

TEST(FeedTiming, AnEndedHintIsServedForGethintsDaysAndAtLeastOne) {
    const struct {
        uint32_t gethints;
        int64_t since_end;
        bool served;
    } cases[] = {
        {7, 0, true},        {7, 7 * kDay - 1, true}, {7, 7 * kDay, false},
        {0, kDay - 1, true}, {0, kDay, false},        {1, kDay, false},
    };
    for (const auto &c : cases) {
        StoredHint hint;
        hint.id = "h";
        hint.ended_at = kMidnight;
        const int64_t now = kMidnight + c.since_end;
        EXPECT_EQ(hint_served(hint, c.gethints, now), c.served) << c.gethints << " " << c.since_end;
        EXPECT_EQ(bool(judge_hint_removal(hint, c.gethints, now)), !c.served) << c.gethints << " " << c.since_end;
    }
}

TEST(FeedTiming, AHintThatIsNotEndedMayBeHeld) {
    StoredHint hint;
    hint.id = "h";
    const Refusable<> removal = judge_hint_removal(hint, 7, kMidnight);
    ASSERT_FALSE(removal);
    EXPECT_NE(removal.refusal().text.find("not ended"), std::string::npos);
}

// The feed of these hints changes exactly at the times the clock alone
// changes it: a server may keep one written feed from one to the next.
TEST(FeedTiming, TheFeedChangesByTheClockOnlyAtTheTimesGiven) {
    std::vector<StoredHint> hints(4);
    hints[0].id = "ends";
    hints[0].end = "3/12/2030";
    hints[1].id = "ended";
    hints[1].ended_at = kMidnight + 3 * kHour;
    hints[2].id = "never";
    hints[3].id = "ended-late";  // its own end date comes before its serving is over
    hints[3].end = "3/11/2030";
    hints[3].ended_at = kMidnight + 20 * kHour;
    for (auto &hint : hints) hint.line1 = hint.id, hint.url = "http://example.com/" + hint.id;
    const Application application{"App", "windows-1252"};
    const StoredOptions options = {{"url", "example.com/feed"}, {"gethints", "2"}};
    const auto feed_at = [&](int64_t now) {
        const Refusable<FeedContent> content = served_feed(application, options, hints, now);
        if (!content) {
            ADD_FAILURE() << content.refusal().text;
            return std::string();
        }
        return write_feed(*content);
    };
    // From after the last hint end: its time is the verb's now.
    for (int64_t now = kMidnight + 21 * kHour; now < kMidnight + 6 * kDay; now += 17 * 60) {
        const FeedTimes times = served_feed_times(hints, 2, now);
        const std::string feed = feed_at(now);
        ASSERT_NE(times.last_change, INT64_MIN) << now;  // "ends" and the turns at UTC+14 came before
        EXPECT_LE(times.last_change, now);
        EXPECT_EQ(feed_at(times.last_change), feed) << now;
        EXPECT_NE(feed_at(times.last_change - 1), feed) << now;
        if (times.next_change == INT64_MAX) {
            EXPECT_EQ(feed_at(now + 30 * kDay), feed) << now;
            continue;
        }
        EXPECT_GT(times.next_change, now);
        EXPECT_EQ(feed_at(times.next_change - 1), feed) << now;
        EXPECT_NE(feed_at(times.next_change), feed) << now;
    }
}

}  // namespace
