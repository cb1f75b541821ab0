// An application's reports as statistics: a window of whole UTC days that
// ends today, the counts of its days, as a series per day and as CSV. The
// stats verb and the console both take their numbers from here, so that
// they give the same ones. A report counts on the UTC day it arrived.
#ifndef VELMORA_PUBLISHER_EVENT_STATISTICS_H
#define VELMORA_PUBLISHER_EVENT_STATISTICS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "database/database.h"
#include "publishing/refused_feeds.h"

// A hundred years of leap years: no window is longer.
inline constexpr int64_t kMostStatsDays = 36600;
// Of the feed's hints, those clicked most get a series of their own, the
// rest one together, so that what draws them stays readable and its size
// bounded.
inline constexpr size_t kMostHintSeries = 12;

// The ids of the hints an application's feed has served. Anyone may report
// a click of any id: one of another id (a host's default hint, or junk) is
// counted, but as no hint of the feed.
using FeedHintIds = std::set<std::string>;

// Days since 1970, UTC, both ends in the window. Only stats_range makes
// one, so every window keeps its rule.
class StatsRange {
public:
    int64_t first_day() const { return first_day_; }
    int64_t last_day() const { return last_day_; }
    // What Database::event_counts takes: the start of first_day.
    int64_t since() const { return first_day_ * 86400; }

private:
    StatsRange(int64_t first_day, int64_t last_day) : first_day_(first_day), last_day_(last_day) {}
    friend StatsRange stats_range(int64_t days, int64_t now);

    int64_t first_day_, last_day_;
};

// The days ending with today (UTC, at now): days of them, held to 1 to
// kMostStatsDays. Only days of four-digit years from 1970-01-01 to
// 9999-12-31 are in a window: a clock outside them still has a today, the
// nearest of those days, and a window starts no earlier than 1970-01-01.
StatsRange stats_range(int64_t days, int64_t now);

// The application's counts of the range's days, each above 0, by day,
// action and id.
std::vector<EventCount> stats_counts(Database &database, const std::string &application, const StatsRange &range);

struct DayCounts {
    std::string day;  // YYYY-MM-DD, UTC
    int64_t primary = 0;
    int64_t backup = 0;
    std::vector<int64_t> clicks;       // by hint of the feed, as StatsSeries::hint_ids orders them
    int64_t other_clicks = 0;          // of the feed's hints beyond those
    int64_t not_from_feed_clicks = 0;  // of ids the feed never served
    // Feeds hosts fetched and refused, by reason in kRefusedFeedReasons' order.
    std::array<int64_t, kRefusedFeedReasons.size()> refused_feeds{};
    int64_t downloads() const;
    int64_t all_clicks() const;
    int64_t all_refused_feeds() const;
};

struct IdClicks {
    std::string id;
    int64_t clicks = 0;
};

struct StatsSeries {
    // The feed's hints clicked in the range, in byte order: the
    // kMostHintSeries clicked most, then by id; other_hints more are summed
    // apart.
    std::vector<std::string> hint_ids;
    int64_t other_hints = 0;
    // Every id clicked in the range that the feed never served, the most
    // clicked first, then by id; summed apart as not_from_feed_clicks.
    std::vector<IdClicks> not_from_feed;
    std::vector<DayCounts> days;  // every day of the range, the first first
    DayCounts all_days;           // their sums; its day is empty
};

// The counts of the range's days, every day there even with no events. A
// download counts by its action whatever id it reports, a click as one of
// the feed's hints when feed_ids holds its id, a refused feed by its reason
// and never as a click; counts of other days and below 1 are left out, and
// a sum past the largest count stops there.
StatsSeries stats_series(const std::vector<EventCount> &counts, const StatsRange &range, const FeedHintIds &feed_ids);

// The counts of the range's days with a count above 0 as CSV:
// "day,action,id,count", then a line each, in their order, a cell quoted
// when CSV needs it; one that begins with '=', '+', '-', '@', a tab or a
// carriage return is quoted with a "'" in front, so that a spreadsheet
// reads it as text.
std::string stats_csv(const std::vector<EventCount> &counts, const StatsRange &range);

#endif  // VELMORA_PUBLISHER_EVENT_STATISTICS_H
