#include "publishing/feed_timing.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kHour = 60 * 60;
constexpr int64_t kDay = 24 * kHour;
// 2030-03-10 00:00 UTC and times around it that cross a date line somewhere.
constexpr int64_t kMidnight = 1899331200;
const int64_t kTimes[] = {kMidnight, kMidnight + 9 * kHour + 59 * 60, kMidnight + 10 * kHour, kMidnight + 12 * kHour,
                          kMidnight + 23 * kHour + 59 * 60};

TEST(FeedTiming, TheEarliestEndEveryHostTakesIsTomorrowAtUtcPlus14) {
    for (int64_t now : kTimes) {
        const DayNumber end = earliest_end_every_host_takes(now);
        for (int zone = -12; zone <= 14; zone++)
            EXPECT_GT(end, day_at_utc_offset(now, zone)) << now << " at UTC" << zone;
        // ... and no later than need be: tomorrow where the day is furthest on.
        EXPECT_LE(end, day_at_utc_offset(now + kDay, 14)) << now;
    }
}

// The publisher reads every date as a host does: the library's reader, and
// its normalising conversion for a day beyond its month.
TEST(FeedTiming, DatesAreReadAndNormalisedAsTheLibraryReadsThem) {
    const struct {
        const char *text;
        DateVariant variant;
        const char *same_as;  // a real date's text, or "" for none
    } cases[] = {
        {"3/10/2030", DateVariant::End, "3/10/2030"},
        {"2/30/2027", DateVariant::End, "3/2/2027"},
        {"2/30/2028", DateVariant::End, "3/1/2028"},
        {"4/31/2026", DateVariant::Start, "5/1/2026"},
        {"12/31/99", DateVariant::End, "12/31/2099"},
        {"3-10-2030", DateVariant::End, "3/10/2030"},
        {"never", DateVariant::End, ""},
        {"now", DateVariant::Start, ""},
        {"13/45/2030", DateVariant::End, ""},
        {"12/31-2002", DateVariant::End, ""},
    };
    for (const auto &c : cases) {
        const std::optional<DayNumber> day = day_of_text(c.text, c.variant);
        if (!*c.same_as) {
            EXPECT_FALSE(day) << c.text;
            continue;
        }
        ASSERT_TRUE(day) << c.text;
        EXPECT_EQ(*day, *day_of_text(c.same_as, DateVariant::End)) << c.text;
        EXPECT_EQ(feed_day_text(*day), c.same_as) << c.text;
    }
    EXPECT_EQ(end_day_of_text("never"), kNeverDay);
    EXPECT_FALSE(end_day_of_text("13/45/2030"));
    EXPECT_EQ(feed_day_text(kNeverDay), "never");
}

TEST(FeedTiming, ADayBeginsFirstAtUtcPlus14AndLastAtUtcMinus12) {
    const DayNumber day = *day_of_text("3/10/2030", DateVariant::End);
    EXPECT_EQ(day_begins_at_utc_offset(day, 14), kMidnight - 14 * kHour);
    EXPECT_EQ(day_begins_at_utc_offset(day, -12), kMidnight + 12 * kHour);
    EXPECT_EQ(day_begins_at_utc_offset(kNeverDay, -12), INT64_MAX);
    EXPECT_EQ(date_begins_at_utc_offset(parse_feed_date("2/30/2030", DateVariant::End), 0),
              date_begins_at_utc_offset(parse_feed_date("3/2/2030", DateVariant::End), 0));
    for (int64_t now : kTimes)
        for (int zone = -12; zone <= 14; zone++) {
            const DayNumber today = day_at_utc_offset(now, zone);
            EXPECT_LE(day_begins_at_utc_offset(today, zone), now);
            EXPECT_GT(day_begins_at_utc_offset(today + 1, zone), now);
        }
}

}  // namespace
