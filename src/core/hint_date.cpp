#include "core/hint_date.h"

#include "platform/platform.h"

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
