#include "core/hint_date.h"

#include "platform/platform.h"

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back: the same
// calendar the system's conversion counts in, for every year.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

void civil_from_days(int64_t days, int64_t *year, int64_t *month, int64_t *day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    *day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    *month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    *year = year_of_era + era * 400 + (*month <= 2);
}

}  // namespace

void date_today(HintDate *date) {
    LocalTime local;
    if (!platform().local_from_time(platform().time_now(), &local)) return;
    date->month = static_cast<uint8_t>(local.month + 1);
    date->day = static_cast<uint8_t>(local.day);
    date->year = local.year;
}

int32_t days_until(const HintDate &date) {
    if (date.month == 0 && date.day == 0 && date.year == 0) return DAYS_NO_DATE;
    if (date.year == INVALID_YEAR) return DAYS_INVALID;

    const int64_t now = platform().time_now();
    LocalTime local = {};
    if (!platform().local_from_time(now, &local)) return -kDaysClamp;

    // Today's time of day and daylight-saving flag, so that the difference is
    // a whole number of days, also across a change of daylight-saving time.
    local.day = date.day;
    local.month = date.month - 1;
    local.year = date.year;
    // A date the conversion cannot represent gives its failure answer, one
    // second before 1970, and so counts as long past.
    const int64_t then = platform().time_from_local(&local);

    const double seconds = static_cast<double>(then - now);
    double days = static_cast<double>(seconds * (1.0L / 60));
    days = static_cast<double>(days * (1.0L / 60));
    days = static_cast<double>(days * (1.0L / 24));
    if (days > kDaysClamp) return kDaysClamp;
    if (days < -kDaysClamp) return -kDaysClamp;
    return static_cast<int32_t>(days);
}

HintDate normalised_date(const HintDate &date) {
    if (date.month == 0 && date.day == 0 && date.year == 0) return date;
    if (date.year == INVALID_YEAR) return date;
    // Months first, into whole years, as the conversion does; then the days
    // from the first of that month.
    const int64_t months = int64_t{date.year} * 12 + date.month - 1;
    const int64_t year = (months >= 0 ? months : months - 11) / 12;
    const int64_t days = days_from_civil(1900 + year, months - year * 12 + 1, 1) + date.day - 1;
    int64_t real_year = 0, real_month = 0, real_day = 0;
    civil_from_days(days, &real_year, &real_month, &real_day);
    return {static_cast<uint8_t>(real_month), static_cast<uint8_t>(real_day), static_cast<int32_t>(real_year - 1900)};
}
