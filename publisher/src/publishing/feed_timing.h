// The calendar a feed is served into: hosts read dates in their own time
// zone, from UTC-12 to UTC+14, so a date that must hold everywhere is
// judged at the end of that range that it concerns.
#ifndef VELMORA_PUBLISHER_FEED_TIMING_H
#define VELMORA_PUBLISHER_FEED_TIMING_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/hint_date.h"
#include "database/database.h"
#include "publishing/refusal.h"

// The date at a time zone hours from UTC, at now (seconds since 1970).
HintDate date_at_utc_offset(int64_t now, int hours);

// When date begins for hosts at a time zone hours from UTC; a real date.
int64_t date_begins_at_utc_offset(const HintDate &date, int hours);
inline constexpr int kEarliestZone = -12;
inline constexpr int kLatestZone = 14;

// The end date an ended hint is served with: after today in every time
// zone, so that every host takes it and replaces its stored copy, which it
// then drops the day after.
HintDate ended_hint_end_date(int64_t now);

// Whether a real date is today or past even at UTC-12: every host has
// dropped a hint of that end date.
bool ended_everywhere(const HintDate &end, int64_t now);

// How long an ended hint is served: hosts fetch every gethints days, and
// gethints 0 (every session) counts as one day.
int64_t ended_hint_serving_seconds(uint32_t gethints);

// Whether the feed still carries the hint.
bool hint_served(const StoredHint &hint, uint32_t gethints, int64_t now);

// When the feed of these hints changes by the clock alone: a hint drops
// out once its end date has begun at UTC-12 or its serving after hint end
// is over, and an ended hint's served end date moves on each day at UTC+14.
struct FeedTimes {
    int64_t last_change;  // the latest such time at or before now; INT64_MIN when none
    int64_t next_change;  // the earliest after now; INT64_MAX when none
};
FeedTimes served_feed_times(const std::vector<StoredHint> &hints, uint32_t gethints, int64_t now);

// Whether the hint may leave the feed: once no host can hold it any longer;
// else why hosts may.
Refusable<> judge_hint_removal(const StoredHint &hint, uint32_t gethints, int64_t now);

// A date as the feed writes it: M/D/YYYY.
std::string feed_date_text(const HintDate &date);

// now as UTC, for output: YYYY-MM-DD HH:MM UTC.
std::string utc_time_text(int64_t time);

#endif  // VELMORA_PUBLISHER_FEED_TIMING_H
