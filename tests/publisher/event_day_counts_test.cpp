// Statistics read the counts kept by day as reports are stored: for every
// window they are what counting the stored events themselves gives.
#include <random>

#include "publishing/event_statistics.h"
#include "publishing/feed_timing.h"
#include "raw_database.h"
#include "verb_runs.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kFirstDay = 20000;  // 2024-10-04
constexpr int64_t kDays = 12;         // with events, from kFirstDay

const std::string kApplications[] = {"A", "B", "C++ Tool"};
const std::string kActions[] = {"hint", "hint", "hint", "primary", "backup"};
const std::string kIds[] = {"0", "a", "b", "B", "\u00e9", "it's, \"odd\"\n", "=1+1"};

std::vector<std::string> rows_of(const std::vector<EventCount> &counts) {
    std::vector<std::string> rows;
    for (const EventCount &count : counts)
        rows.push_back(count.day + "," + count.action + "," + count.hint_id + "," + std::to_string(count.count));
    return rows;
}

// Those of the days up to and including today, as a window ending today keeps them.
std::vector<std::string> up_to(const std::vector<std::string> &rows, const std::string &today) {
    std::vector<std::string> kept;
    for (const std::string &row : rows)
        if (row.substr(0, 10) <= today) kept.push_back(row);
    return kept;
}

// Events of random applications, actions, ids and times, the seconds on
// each side of every midnight among them; some report ids come twice, as
// a spool emptied again after a crash stores them.
std::vector<Event> random_events(std::mt19937 &random, size_t count) {
    std::uniform_int_distribution<int64_t> second((kFirstDay - 2) * kDay, (kFirstDay + kDays) * kDay - 1);
    std::uniform_int_distribution<int64_t> midnight(kFirstDay - 2, kFirstDay + kDays);
    std::uniform_int_distribution<size_t> report(0, count / 2);
    std::vector<Event> events;
    for (size_t i = 0; i < count; i++) {
        const int64_t near_midnight = midnight(random) * kDay - static_cast<int64_t>(random() % 2);
        events.push_back({random() % 4 ? second(random) : near_midnight, kApplications[random() % 3],
                          kIds[random() % std::size(kIds)], kActions[random() % std::size(kActions)],
                          random() % 3 ? "report-" + std::to_string(report(random)) : ""});
    }
    return events;
}

class EventDayCounts : public VerbRuns {};

INSTANTIATE_TEST_SUITE_P(On, EventDayCounts, testing::ValuesIn(databases()), database_name);

TEST_P(EventDayCounts, AreWhatTheEventsCountInEveryWindow) {
    std::unique_ptr<Database> database = open();
    ASSERT_TRUE(database);
    std::mt19937 random(20241004);
    const std::vector<Event> events = random_events(random, 4000);
    // In batches of every size about one INSERT's rows, in a transaction of
    // the caller's or in their own, some stored again.
    for (size_t first = 0; first < events.size();) {
        const size_t size = std::min<size_t>(1 + random() % 600, events.size() - first);
        const std::vector<Event> batch(events.begin() + first, events.begin() + first + size);
        if (random() % 2) {
            Transaction transaction(*database);
            database->add_events(batch);
            transaction.commit();
        } else {
            database->add_events(batch);
        }
        if (random() % 4 == 0) database->add_events(batch);
        first += size;
    }

    RawDatabase raw(database_);
    for (const std::string &application : kApplications) {
        SCOPED_TRACE(application);
        for (int64_t day = kFirstDay - 3; day <= kFirstDay + kDays + 1; day++) {
            SCOPED_TRACE(day);
            const std::vector<std::string> expected = raw.counts_of_events(application, day * kDay);
            ASSERT_EQ(rows_of(database->event_counts(application, day * kDay)), expected);
            for (int64_t days : {1, 2, 7, 90})
                for (int64_t now : {day * kDay, day * kDay + kDay - 1}) {
                    const StatsRange range = stats_range(days, now);
                    const std::string today = utc_time_text(now).substr(0, 10);
                    EXPECT_EQ(rows_of(stats_counts(*database, application, range)),
                              up_to(raw.counts_of_events(application, range.since()), today))
                        << days << " days to " << now;
                }
        }
    }
}

// A report rolled back leaves no count behind: counts and events go together.
TEST_P(EventDayCounts, GoWithTheirEventsOrNotAtAll) {
    std::unique_ptr<Database> database = open();
    ASSERT_TRUE(database);
    database->add_events({{kFirstDay * kDay, "A", "a", "hint", "kept"}});
    {
        Transaction transaction(*database);
        database->add_events({{kFirstDay * kDay + 1, "A", "a", "hint", "dropped"}});
        database->add_events({{kFirstDay * kDay + 2, "A", "b", "hint"}});
    }
    RawDatabase raw(database_);
    const std::vector<std::string> expected = {"2024-10-04,hint,a,1"};
    EXPECT_EQ(raw.counts_of_events("A", 0), expected);
    EXPECT_EQ(rows_of(database->event_counts("A", 0)), expected);
}

}  // namespace
