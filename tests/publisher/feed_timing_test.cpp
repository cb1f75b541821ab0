#include "feed_timing.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(hosts_may_hold(hint, 7, c.now).empty(), c.ended) << c.end << " at " << c.now;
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
        EXPECT_EQ(hosts_may_hold(hint, c.gethints, now).empty(), !c.served) << c.gethints << " " << c.since_end;
    }
}

TEST(FeedTiming, AHintThatIsNotEndedMayBeHeld) {
    StoredHint hint;
    hint.id = "h";
    EXPECT_NE(hosts_may_hold(hint, 7, kMidnight).find("not ended"), std::string::npos);
}

}  // namespace
