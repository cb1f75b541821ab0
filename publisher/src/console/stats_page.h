// An application's statistics: downloads and clicks per UTC day over a range
// of days, drawn by the server as SVG charts, with the same numbers as
// tables and as CSV. Reports count on the UTC day they arrived.
#ifndef VELMORA_PUBLISHER_CONSOLE_STATS_PAGE_H
#define VELMORA_PUBLISHER_CONSOLE_STATS_PAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_pages.h"
#include "database/database.h"

// The ranges the page offers, in days.
inline constexpr int kStatsDayChoices[] = {7, 30, 90, 365};
inline constexpr int kDefaultStatsDays = 30;
// A leap year: no range is longer.
inline constexpr int kMostStatsDays = 366;
// Anyone may report a click of any id: the hints clicked most get a line of
// their own, the rest one together, so that the page stays readable and its
// size bounded.
inline constexpr size_t kMostHintSeries = 12;

// Days since 1970, UTC; both ends in the range.
struct StatsRange {
    int64_t first_day;
    int64_t last_day;
    // What Database::event_counts takes: the start of first_day.
    int64_t since() const { return first_day * 86400; }
};

// The days ending with today (UTC, at now): days of them, held to 1 to
// kMostStatsDays.
StatsRange stats_range(int days, int64_t now);

// The days a query's "days" field asks for: one of kStatsDayChoices, else
// kDefaultStatsDays.
int stats_days(const std::string &given);

struct DayCounts {
    std::string day;  // YYYY-MM-DD, UTC
    int64_t primary = 0;
    int64_t backup = 0;
    std::vector<int64_t> clicks;  // by hint, as StatsSeries::hint_ids orders them
    int64_t other_clicks = 0;     // of the hints beyond those
    int64_t downloads() const;
    int64_t all_clicks() const;
};

struct StatsSeries {
    // The hints clicked in the range, in byte order: the kMostHintSeries
    // clicked most, then by id; other_hints more are summed apart.
    std::vector<std::string> hint_ids;
    int64_t other_hints = 0;
    std::vector<DayCounts> days;  // every day of the range, the first first
};

// The counts of the days first_day to last_day (days since 1970, UTC),
// every day there even with no events; at most the last kMostStatsDays of
// them, none after 9999-12-31. A download counts by its action whatever id
// it reports; counts of other days and below 1 are left out.
StatsSeries stats_series(const std::vector<EventCount> &counts, int64_t first_day, int64_t last_day);

// The page of the days ending today, for counts of at least those days.
std::string stats_page(const PageFrame &frame, const Application &application, const std::vector<EventCount> &counts,
                       int days, int64_t now);

// The counts of the days ending today with a count above 0, as
// event_counts_csv (event_counts_csv.h) writes them: for counts from
// event_counts(since()), what stats --days days --format csv writes at now.
std::string stats_csv(const std::vector<EventCount> &counts, int days, int64_t now);

#endif  // VELMORA_PUBLISHER_CONSOLE_STATS_PAGE_H
