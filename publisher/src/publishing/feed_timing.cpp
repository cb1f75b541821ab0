#include "publishing/feed_timing.h"

#include <ctime>

namespace {

constexpr int64_t kHour = 60 * 60;

// Floor division, for times before 1970 too.
int64_t whole_days(int64_t seconds) { return seconds / kDaySeconds - (seconds % kDaySeconds < 0 ? 1 : 0); }

}  // namespace

std::optional<DayNumber> day_of(const HintDate &date) {
    if (date.month == 0 && date.day == 0 && date.year == 0) return std::nullopt;
    if (date.year == INVALID_YEAR) return std::nullopt;
    const HintDate real = normalised_date(date);
    struct tm parts {};
    parts.tm_year = real.year;
    parts.tm_mon = real.month - 1;
    parts.tm_mday = real.day;
    return whole_days(static_cast<int64_t>(timegm(&parts)));
}

HintDate date_of(DayNumber day) {
    const time_t seconds = static_cast<time_t>(day * kDaySeconds);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    return {static_cast<uint8_t>(parts.tm_mon + 1), static_cast<uint8_t>(parts.tm_mday), parts.tm_year};
}

std::optional<DayNumber> day_of_text(const std::string &text, DateVariant variant) {
    return day_of(parse_feed_date(text.c_str(), variant));
}

std::optional<DayNumber> end_day_of_text(const std::string &text) {
    const HintDate end = parse_feed_date(text.c_str(), DateVariant::End);
    if (end.year == INVALID_YEAR) return std::nullopt;
    if (end.month == 0 && end.day == 0 && end.year == 0) return kNeverDay;
    return day_of(end);
}

DayNumber day_at_utc_offset(int64_t now, int hours) { return whole_days(now + int64_t{hours} * kHour); }

HintDate date_at_utc_offset(int64_t now, int hours) { return date_of(day_at_utc_offset(now, hours)); }

int64_t day_begins_at_utc_offset(DayNumber day, int hours) {
    if (day == kNeverDay) return INT64_MAX;
    return day * kDaySeconds - int64_t{hours} * kHour;
}

int64_t date_begins_at_utc_offset(const HintDate &date, int hours) {
    const std::optional<DayNumber> day = day_of(date);
    return day ? day_begins_at_utc_offset(*day, hours) : INT64_MAX;
}

DayNumber earliest_end_every_host_takes(int64_t now) { return day_at_utc_offset(now, kLatestZone) + 1; }

std::string feed_date_text(const HintDate &date) {
    return std::to_string(date.month) + "/" + std::to_string(date.day) + "/" + std::to_string(date.year + 1900);
}

std::string feed_day_text(DayNumber day) { return day == kNeverDay ? "never" : feed_date_text(date_of(day)); }

std::string utc_time_text(int64_t time) {
    const time_t seconds = static_cast<time_t>(time);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}
