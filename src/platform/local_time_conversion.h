// The clock entries local_from_time and time_from_local over the C library's
// struct tm, written once for every system. Each system hands in its own
// conversions, which differ in the width of their time and in where they
// keep their result.
#ifndef VELMORA_LOCAL_TIME_CONVERSION_H
#define VELMORA_LOCAL_TIME_CONVERSION_H

#include <time.h>

#include "platform/platform.h"

inline bool in_calendar_range(int64_t time) { return time >= kCalendarTimeMin && time <= kCalendarTimeMax; }

// to_local(time, &tm) fills tm with the local time of a calendar time, false
// when it cannot.
template <typename ToLocal>
bool local_from_time_by(int64_t time, LocalTime *out, ToLocal to_local) {
    if (!in_calendar_range(time)) return false;
    struct tm local;
    if (!to_local(time, &local)) return false;
    *out = {local.tm_sec, local.tm_min,  local.tm_hour, local.tm_mday,
            local.tm_mon, local.tm_year, local.tm_isdst};
    return true;
}

// from_local(&tm) is the system's mktime: the calendar time of tm, or -1,
// with tm's fields normalised.
template <typename FromLocal>
int64_t time_from_local_by(LocalTime *local, FromLocal from_local) {
    struct tm tm = {};
    tm.tm_sec = local->second;
    tm.tm_min = local->minute;
    tm.tm_hour = local->hour;
    tm.tm_mday = local->day;
    tm.tm_mon = local->month;
    tm.tm_year = local->year;
    tm.tm_isdst = local->is_dst;
    const int64_t time = from_local(&tm);
    if (time == -1 || !in_calendar_range(time)) return kCalendarTimeInvalid;
    *local = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_isdst};
    return time;
}

#endif  // VELMORA_LOCAL_TIME_CONVERSION_H
