// An application's statistics page: downloads and clicks per UTC day over a
// range of days, drawn by the server as SVG charts, with the same numbers
// as tables and a link to them as CSV, and the feeds hosts refused as a
// table of their own; the numbers are event_statistics.h's.
#ifndef VELMORA_PUBLISHER_CONSOLE_STATS_PAGE_H
#define VELMORA_PUBLISHER_CONSOLE_STATS_PAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_pages.h"
#include "database/database.h"
#include "publishing/event_statistics.h"

// The ranges the page offers, in days.
inline constexpr int kStatsDayChoices[] = {7, 30, 90, 365};
inline constexpr int kDefaultStatsDays = 30;

// The days a query's "days" field asks for: one of kStatsDayChoices, else
// kDefaultStatsDays.
int stats_days(const std::string &given);

// The page of stats_range(days, now) (event_statistics.h), for counts of
// at least its days: the chart draws the hints of feed_ids, and clicks of
// any other id as one line beside them, listed in a table of their own.
std::string stats_page(const PageFrame &frame, const Application &application, const std::vector<EventCount> &counts,
                       const FeedHintIds &feed_ids, int days, int64_t now);

#endif  // VELMORA_PUBLISHER_CONSOLE_STATS_PAGE_H
