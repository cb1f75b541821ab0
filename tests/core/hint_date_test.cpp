#include "core/hint_date.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace {

// Every case runs in a named zone with daylight-saving changes (in 2026 on
// 29 March and 25 October), on the system's own local-time conversions.
class HintDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = &TestPlatform::install();
        // TearDown runs after a skip as well, so the platform installed above is taken away in
        // either case.
        if (!TestPlatform::use_time_zone("Europe/Berlin"))
            GTEST_SKIP() << "this process cannot run in Europe/Berlin";
    }
    void TearDown() override { TestPlatform::uninstall(); }
    TestPlatform *clock_ = nullptr;
};

// The stored year counts from 1900 while the month starts at 1: date(3, 25, 2026) gives {3, 25,
// 126}.
HintDate date(int month, int day, int year) {
    return {static_cast<uint8_t>(month), static_cast<uint8_t>(day), year - 1900};
}

struct DaysCase {
    const char *name;
    int today_month, today_day, today_hour;
    HintDate date;
    int32_t expected;
};

TEST_F(HintDateTest, DaysUntilCountsCalendarDaysClampedAndReserved) {
    // Around the clock changes a count of elapsed hours would go wrong. Midnight to midnight from
    // 25 March to 1 April is 167 hours, which divided by 24 and cut gives 6, yet 7 is expected.
    // The rows with odd fields roll over: month 0 of 2026 is December 2025, so its day 31 lies 354
    // days before 20 December 2026 and clamps to -30.
    const DaysCase cases[] = {
        {"today", 3, 25, 12, date(3, 25, 2026), 0},
        {"tomorrow", 3, 25, 12, date(3, 26, 2026), 1},
        {"yesterday", 3, 25, 12, date(3, 24, 2026), -1},
        {"30 ahead", 3, 25, 12, date(4, 24, 2026), 30},
        {"31 ahead clamps", 3, 25, 12, date(4, 25, 2026), 30},
        {"400 ahead clamps", 3, 25, 12, date(4, 29, 2027), 30},
        {"31 back clamps", 3, 25, 12, date(2, 22, 2026), -30},
        {"before 1970 is long past", 3, 25, 12, {1, 1, 60}, -30},
        {"2100 is still ahead", 3, 25, 12, date(12, 31, 2100), 30},
        {"after 3000 is outside the calendar", 3, 25, 12, date(1, 1, 3001), -30},
        {"no date", 3, 25, 12, {0, 0, 0}, DAYS_NO_DATE},
        {"invalid", 3, 25, 12, {3, 25, INVALID_YEAR}, DAYS_INVALID},
        {"invalid beats no date", 3, 25, 12, {0, 0, INVALID_YEAR}, DAYS_INVALID},
        {"invalid with wild fields", 3, 25, 12, {200, 99, INVALID_YEAR}, DAYS_INVALID},
        {"day 0 is the last of the month before", 4, 20, 12, date(5, 0, 2026), 10},
        {"April 31 is May 1", 4, 20, 12, date(4, 31, 2026), 11},
        {"month 0 is a date too", 12, 20, 12, {0, 31, 126}, -30},
        {"seven days into summer time", 3, 25, 12, date(4, 1, 2026), 7},
        {"seven days out of summer time", 10, 22, 12, date(10, 29, 2026), 7},
        {"late evening across the change", 3, 28, 23, date(3, 29, 2026), 1},
        {"the night of the change", 3, 29, 1, date(3, 30, 2026), 1},
        {"just after midnight", 3, 25, 0, date(3, 24, 2026), -1},
    };
    for (const DaysCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The minute is always 30, so hour 0 means 00:30 and hour 23 means 23:30.
        clock_->set_local_now(2026, c.today_month, c.today_day, c.today_hour, 30);
        EXPECT_EQ(c.expected, days_until(c.date));
    }
}

// The normalised date is the day days_until counts to: the two agree on
// every date the conversion rolls over, without the clock.
TEST_F(HintDateTest, NormalisedDateIsTheDayTheConversionMakes) {
    const struct {
        const char *name;
        HintDate date, real;
    } cases[] = {
        {"a real date stays", date(3, 25, 2026), date(3, 25, 2026)},
        {"2/30 is 3/2", date(2, 30, 2027), date(3, 2, 2027)},
        {"2/30 of a leap year is 3/1", date(2, 30, 2028), date(3, 1, 2028)},
        {"2/29 of 2100 is 3/1", date(2, 29, 2100), date(3, 1, 2100)},
        {"2/29 of 2000 stays", date(2, 29, 2000), date(2, 29, 2000)},
        {"April 31 is May 1", date(4, 31, 2026), date(5, 1, 2026)},
        {"day 0 is the last of the month before", date(5, 0, 2026), date(4, 30, 2026)},
        {"day 0 of January is New Year's Eve", date(1, 0, 2027), date(12, 31, 2026)},
        {"month 0 is December before", {0, 31, 126}, date(12, 31, 2025)},
        {"month 0 and day 0", {0, 0, 126}, date(11, 30, 2025)},
        {"month 13 is January after", {13, 1, 126}, date(1, 1, 2027)},
        {"December 32 is January 1", date(12, 32, 2026), date(1, 1, 2027)},
        {"wild fields roll on", {255, 255, 126}, date(11, 10, 2047)},
        {"no date stays", {0, 0, 0}, {0, 0, 0}},
        {"invalid stays", {2, 30, INVALID_YEAR}, {2, 30, INVALID_YEAR}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const HintDate real = normalised_date(c.date);
        EXPECT_EQ(c.real.month, real.month);
        EXPECT_EQ(c.real.day, real.day);
        EXPECT_EQ(c.real.year, real.year);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Today a few days before the real date, so that the count is not clamped.
        const HintDate real = normalised_date(c.date);
        if (real.month == 0 || real.year == INVALID_YEAR || real.year > 137) continue;
        clock_->set_local_now(real.year + 1900, real.month, 1, 12, 30);
        EXPECT_EQ(days_until(real), days_until(c.date));
        EXPECT_EQ(real.day - 1, days_until(c.date));
    }
}

TEST_F(HintDateTest, TheDaylightSavingSpanReallyCrossesAChange) {
    // Guards the two cases above: the zone is in force and changes in between.
    clock_->set_local_now(2026, 3, 25);
    LocalTime before, after;
    ASSERT_TRUE(default_platform().local_from_time(clock_->now(), &before));
    // Adds exactly 168 hours; because one hour is skipped in between, noon becomes 13 o'clock.
    ASSERT_TRUE(default_platform().local_from_time(clock_->now() + 7 * 86400, &after));
    EXPECT_EQ(0, before.is_dst);
    EXPECT_GT(after.is_dst, 0);
    EXPECT_EQ(12, before.hour);
    EXPECT_EQ(13, after.hour);
}

TEST_F(HintDateTest, DateTodayGivesTheLocalDate) {
    HintDate today = {};
    clock_->set_local_now(2003, 1, 1, 0, 5);
    date_today(&today);
    EXPECT_EQ(1, today.month);
    EXPECT_EQ(1, today.day);
    EXPECT_EQ(103, today.year);
    clock_->set_local_now(2026, 12, 31, 23, 59);
    date_today(&today);
    EXPECT_EQ(12, today.month);
    EXPECT_EQ(31, today.day);
    EXPECT_EQ(126, today.year);
    EXPECT_EQ(0, days_until(today));
}

TEST_F(HintDateTest, AFailedConversionCountsAsLongPast) {
    clock_->set_local_now(2026, 3, 25);
    // Without the failure the answer would be 1, as 26 March is tomorrow.
    clock_->fail_call(Call::TimeFromLocal, 1);
    EXPECT_EQ(-30, days_until(date(3, 26, 2026)));
    // Unlikely values, so that any write by date_today shows: when the conversion fails it must
    // leave its output alone.
    HintDate untouched = {7, 7, 77};
    clock_->fail_call(Call::LocalFromTime, 1);
    date_today(&untouched);
    EXPECT_EQ(7, untouched.month);
    EXPECT_EQ(77, untouched.year);
}

}  // namespace
