// The calendar a feed is served into: hosts read dates in their own time
// zone, from UTC-12 to UTC+14, so a date that must hold everywhere is
// judged at the end of that range that it concerns. Every date is read and
// normalised by the library's own code, so that 2/30 is 3/2 wherever the
// publisher looks at it, as it is on every host.
#ifndef VELMORA_PUBLISHER_FEED_TIMING_H
#define VELMORA_PUBLISHER_FEED_TIMING_H

#include <cstdint>
#include <optional>
#include <string>

#include "core/hint_date.h"
#include "feed/feed_values.h"

inline constexpr int kEarliestZone = -12;
inline constexpr int kLatestZone = 14;
inline constexpr int64_t kDaySeconds = 24 * 60 * 60;

// A calendar day as a number, 0 for 1/1/1970: what the publisher compares.
// kNeverDay stands for "never", later than every day.
using DayNumber = int64_t;
inline constexpr DayNumber kNeverDay = INT64_MAX;

// The day of a real date, normalised as the library reads it; none for no
// date or an invalid one.
std::optional<DayNumber> day_of(const HintDate &date);
HintDate date_of(DayNumber day);

// The day of a date's text as the feed writes it (M/D/YYYY, "now",
// "never"), read by the library; none for "now", "never" and invalid text.
std::optional<DayNumber> day_of_text(const std::string &text, DateVariant variant);
// An end's text: kNeverDay for "never"; none for an invalid one.
std::optional<DayNumber> end_day_of_text(const std::string &text);

// The day at a time zone hours from UTC, at now (seconds since 1970).
DayNumber day_at_utc_offset(int64_t now, int hours);
HintDate date_at_utc_offset(int64_t now, int hours);

// When a day begins for hosts at a time zone hours from UTC; INT64_MAX for
// kNeverDay.
int64_t day_begins_at_utc_offset(DayNumber day, int hours);
// The same of a real date, normalised as the library reads it.
int64_t date_begins_at_utc_offset(const HintDate &date, int hours);

// Tomorrow where the day is furthest on (UTC+14): the earliest end date that
// every host takes at now, since a host takes a hint only while its end is
// after the host's own today.
DayNumber earliest_end_every_host_takes(int64_t now);

// A date as the feed writes it: M/D/YYYY.
std::string feed_date_text(const HintDate &date);
// A day as the feed writes it; "never" for kNeverDay.
std::string feed_day_text(DayNumber day);

// now as UTC, for output: YYYY-MM-DD HH:MM UTC.
std::string utc_time_text(int64_t time);

#endif  // VELMORA_PUBLISHER_FEED_TIMING_H
