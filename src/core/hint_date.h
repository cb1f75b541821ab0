// Calendar dates of hints and downloads, and their distance from today.
#ifndef VELMORA_HINT_DATE_H
#define VELMORA_HINT_DATE_H

#include <cstdint>

struct HintDate {
    uint8_t month;  // 1..12; 0 in an absent date
    uint8_t day;    // 1..31; 0 in an absent date
    int32_t year;   // years since 1900; INVALID_YEAR marks an invalid date
};

constexpr int32_t DAYS_NO_DATE = -32767;  // days_until of an absent date
constexpr int32_t DAYS_INVALID = -32766;  // days_until of an invalid date
constexpr int32_t INVALID_YEAR = 255;     // year of an invalid date
constexpr int32_t kDaysClamp = 30;        // callers need only "a month or more"

// Fills date with the current local date.
void date_today(HintDate *date);

// Whole days from today to date (positive: ahead), clamped to -30..30, or
// DAYS_NO_DATE for an all-zero date, DAYS_INVALID for year INVALID_YEAR.
int32_t days_until(const HintDate &date);

// The real date the normalising conversion behind days_until makes of date,
// without the clock: a day or month outside its range rolls over, so 2/30 is
// 3/2 (3/1 in a leap year) and day 0 the last day of the month before. An
// absent or invalid date comes back as it is.
HintDate normalised_date(const HintDate &date);

#endif  // VELMORA_HINT_DATE_H
