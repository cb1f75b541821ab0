// The statistics both front ends show: the window of days at a clock, the
// per-day series over it and its CSV; and, on each database at clocks the
// test sets, the verb's CSV against the console's download, and the list of
// applications against the statistics page.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "changes/feed_hint_ids.h"
#include "publishing/feed_snapshot.h"
#include "changes/password_hash.h"
#include "serve/publisher.h"
#include "console/console.h"
#include "console/stats_page.h"
#include "publishing/event_statistics.h"
#include "verb_runs.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1710072000;  // 2024-03-10 12:00 UTC

// Days since 1970 of a YYYY-MM-DD day.
int64_t day_of(const std::string &day) {
    struct tm parts {};
    parts.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    parts.tm_mday = std::stoi(day.substr(8, 2));
    return static_cast<int64_t>(timegm(&parts)) / kDay;
}

// The window of the days first to last, asked for on the last of them.
StatsRange range_of(const std::string &first, const std::string &last) {
    return stats_range(day_of(last) - day_of(first) + 1, day_of(last) * kDay);
}

// A series in short: "DAY primary+backup clicks,of,each,hint" a day, "; "
// between days, "+N other" when hints were summed apart and "+N not from
// the feed" when ids the feed never served were clicked.
std::string described(const StatsSeries &series) {
    std::string text;
    for (const DayCounts &day : series.days) {
        text += (text.empty() ? "" : "; ") + day.day + " " + std::to_string(day.primary) + "+" +
                std::to_string(day.backup);
        for (size_t hint = 0; hint < day.clicks.size(); hint++)
            text += (hint ? "," : " ") + std::to_string(day.clicks[hint]);
        if (series.other_hints) text += " +" + std::to_string(day.other_clicks) + " other";
        if (!series.not_from_feed.empty())
            text += " +" + std::to_string(day.not_from_feed_clicks) + " not from the feed";
    }
    return text;
}

// Every id of counts, as if the feed had served them all.
FeedHintIds ids_of(const std::vector<EventCount> &counts) {
    FeedHintIds ids;
    for (const EventCount &count : counts) ids.insert(count.hint_id);
    return ids;
}

TEST(EventStatistics, RangesAreWholeUtcDaysEndingTodayInTheCalendarsYears) {
    const int64_t last_day = day_of("9999-12-31");
    const struct {
        int64_t days;
        int64_t now;
        std::string first, last;
    } cases[] = {
        {7, kNow, "2024-03-04", "2024-03-10"},
        {1, kNow, "2024-03-10", "2024-03-10"},
        {0, kNow, "2024-03-10", "2024-03-10"},
        {-5, kNow, "2024-03-10", "2024-03-10"},
        {INT64_MIN, kNow, "2024-03-10", "2024-03-10"},
        {365, kNow, "2023-03-12", "2024-03-10"},
        {400, kNow, "2023-02-05", "2024-03-10"},
        {INT64_MAX, kNow, "1970-01-01", "2024-03-10"},
        // At most kMostStatsDays.
        {kMostStatsDays, last_day * kDay, "9899-10-17", "9999-12-31"},
        {kMostStatsDays + 1, last_day * kDay, "9899-10-17", "9999-12-31"},
        {INT64_MAX, INT64_MAX, "9899-10-17", "9999-12-31"},
        // Today begins at midnight, UTC.
        {30, day_of("2024-03-10") * kDay, "2024-02-10", "2024-03-10"},
        {30, day_of("2024-03-10") * kDay - 1, "2024-02-09", "2024-03-09"},
        {2, day_of("2024-03-01") * kDay, "2024-02-29", "2024-03-01"},
        {2, day_of("2024-01-01") * kDay + kDay - 1, "2023-12-31", "2024-01-01"},
        // No day before 1970-01-01, and a clock before it is there.
        {5, kDay + 5, "1970-01-01", "1970-01-02"},
        {7, 0, "1970-01-01", "1970-01-01"},
        {7, -1, "1970-01-01", "1970-01-01"},
        {7, -3 * kDay - 5, "1970-01-01", "1970-01-01"},
        {5, INT64_MIN, "1970-01-01", "1970-01-01"},
        // No day after 9999-12-31, and a clock after it is there.
        {3, (last_day + 1) * kDay - 1, "9999-12-29", "9999-12-31"},
        {3, (last_day + 1) * kDay, "9999-12-29", "9999-12-31"},
        {3, INT64_MAX, "9999-12-29", "9999-12-31"},
    };
    for (const auto &c : cases) {
        const StatsRange range = stats_range(c.days, c.now);
        EXPECT_EQ(range.first_day(), day_of(c.first)) << c.days << " at " << c.now;
        EXPECT_EQ(range.last_day(), day_of(c.last)) << c.days << " at " << c.now;
        EXPECT_EQ(range.since(), day_of(c.first) * kDay) << c.days << " at " << c.now;
        // The series has every day of it, by the text the database writes.
        const StatsSeries series = stats_series({}, range, {});
        ASSERT_EQ(series.days.size(), static_cast<size_t>(range.last_day() - range.first_day() + 1));
        EXPECT_EQ(series.days.front().day, c.first) << c.days << " at " << c.now;
        EXPECT_EQ(series.days.back().day, c.last) << c.days << " at " << c.now;
    }
}

TEST(EventStatistics, SeriesHaveEveryDayAndASeriesForEachHint) {
    const struct {
        const char *what;
        std::vector<EventCount> counts;
        std::string first, last;
        std::vector<std::string> hint_ids;
        std::string days;
    } cases[] = {
        {"no events: every day there", {}, "2024-03-08", "2024-03-10", {},
         "2024-03-08 0+0; 2024-03-09 0+0; 2024-03-10 0+0"},
        {"downloads apart, whatever id they report",
         {{"2024-03-09", "backup", "0", 1}, {"2024-03-09", "primary", "0", 3}, {"2024-03-10", "primary", "spring", 2}},
         "2024-03-08", "2024-03-10", {}, "2024-03-08 0+0; 2024-03-09 3+1; 2024-03-10 2+0"},
        {"clicks per hint, hints in byte order",
         {{"2024-03-08", "hint", "b", 2}, {"2024-03-10", "hint", "a", 1}, {"2024-03-10", "hint", "B", 4}},
         "2024-03-08", "2024-03-10", {"B", "a", "b"},
         "2024-03-08 0+0 0,0,2; 2024-03-09 0+0 0,0,0; 2024-03-10 0+0 4,1,0"},
        {"rows of one day and id summed",
         {{"2024-03-09", "hint", "a", 1}, {"2024-03-09", "hint", "a", 2}, {"2024-03-09", "primary", "0", 5},
          {"2024-03-09", "primary", "spring", 1}},
         "2024-03-09", "2024-03-09", {"a"}, "2024-03-09 6+0 3"},
        {"other days, unknown actions, counts below 1 and days not so written are left out",
         {{"2024-03-07", "primary", "0", 5}, {"2024-03-11", "hint", "x", 1}, {"2024-03-09", "click", "x", 9},
          {"2024-03-09", "hint", "y", 0}, {"2024-03-09", "backup", "0", -4}, {"2024-3-9", "hint", "z", 1}},
         "2024-03-08", "2024-03-10", {}, "2024-03-08 0+0; 2024-03-09 0+0; 2024-03-10 0+0"},
        {"the leap day",
         {{"2024-02-29", "hint", "a", 1}}, "2024-02-28", "2024-03-01", {"a"},
         "2024-02-28 0+0 0; 2024-02-29 0+0 1; 2024-03-01 0+0 0"},
        {"the turn of a year", {{"2024-01-01", "backup", "0", 7}}, "2023-12-31", "2024-01-01", {}, "2023-12-31 0+0; 2024-01-01 0+7"},
        {"a sum past the largest count stops there",
         {{"2024-03-09", "primary", "0", INT64_MAX}, {"2024-03-09", "primary", "spring", 1}}, "2024-03-09",
         "2024-03-09", {}, "2024-03-09 9223372036854775807+0"},
    };
    for (const auto &c : cases) {
        const StatsSeries series = stats_series(c.counts, range_of(c.first, c.last), ids_of(c.counts));
        EXPECT_EQ(series.hint_ids, c.hint_ids) << c.what;
        EXPECT_EQ(described(series), c.days) << c.what;
        EXPECT_EQ(series.other_hints, 0) << c.what;
    }
}

// A click of an id the feed never served (a host's default hint, or one
// anyone made up) counts, but in a sum of its own: no such id takes a
// series, or a place among the feed's hints.
TEST(EventStatistics, ClicksOfIdsTheFeedNeverServedAreSummedApart) {
    std::vector<EventCount> junk;
    for (int i = 0; i < static_cast<int>(kMostHintSeries) + 2; i++)
        junk.push_back({"2024-03-10", "hint", "junk" + std::to_string(i + 10), 100});
    std::vector<EventCount> flood = junk;
    flood.push_back({"2024-03-09", "hint", "spring", 1});
    flood.push_back({"2024-03-10", "hint", "autumn", 2});
    const struct {
        const char *what;
        std::vector<EventCount> counts;
        FeedHintIds feed;
        std::vector<std::string> hint_ids;
        std::vector<std::string> not_from_feed;  // "id count", the most clicked first
        std::string days;
    } cases[] = {
        {"a host's default hint beside the feed's",
         {{"2024-03-09", "hint", "welcome", 3}, {"2024-03-10", "hint", "spring", 2}, {"2024-03-10", "hint", "tip", 3},
          {"2024-03-10", "hint", "welcome", 1}},
         {"spring", "autumn"}, {"spring"}, {"welcome 4", "tip 3"},
         "2024-03-09 0+0 0 +3 not from the feed; 2024-03-10 0+0 2 +4 not from the feed"},
        {"more ids made up than series, clicked more than the feed's hints", flood, {"spring", "autumn"},
         {"autumn", "spring"},
         {"junk10 100", "junk11 100", "junk12 100", "junk13 100", "junk14 100", "junk15 100", "junk16 100",
          "junk17 100", "junk18 100", "junk19 100", "junk20 100", "junk21 100", "junk22 100", "junk23 100"},
         "2024-03-09 0+0 0,1 +0 not from the feed; 2024-03-10 0+0 2,0 +1400 not from the feed"},
        {"no feed: every click is apart", {{"2024-03-10", "hint", "spring", 2}}, {}, {}, {"spring 2"},
         "2024-03-09 0+0 +0 not from the feed; 2024-03-10 0+0 +2 not from the feed"},
        {"a download is no click, whatever id it reports",
         {{"2024-03-10", "primary", "welcome", 1}, {"2024-03-10", "backup", "0", 1}}, {}, {}, {},
         "2024-03-09 0+0; 2024-03-10 1+1"},
        {"a refused feed is neither click nor download, even of an id the feed served",
         {{"2024-03-10", "unverified", "spring", 4}, {"2024-03-10", "unverified", "replayed", 2}}, {"spring"}, {}, {},
         "2024-03-09 0+0; 2024-03-10 0+0"},
    };
    for (const auto &c : cases) {
        const StatsSeries series = stats_series(c.counts, range_of("2024-03-09", "2024-03-10"), c.feed);
        EXPECT_EQ(series.hint_ids, c.hint_ids) << c.what;
        EXPECT_EQ(series.other_hints, 0) << c.what;
        std::vector<std::string> apart;
        for (const IdClicks &id : series.not_from_feed) apart.push_back(id.id + " " + std::to_string(id.clicks));
        EXPECT_EQ(apart, c.not_from_feed) << c.what;
        EXPECT_EQ(described(series), c.days) << c.what;
        int64_t clicks = 0;
        for (const EventCount &count : c.counts) clicks += count.action == "hint" ? count.count : 0;
        EXPECT_EQ(series.all_days.all_clicks(), clicks) << c.what;
    }
}

// Each reason a host refused a feed for counts on its own, by day; an id
// no host sends with it counts nowhere.
TEST(EventStatistics, RefusedFeedsCountByReason) {
    const std::vector<EventCount> counts = {
        {"2024-03-09", "unverified", "badsignature", 3}, {"2024-03-10", "unverified", "badsignature", 1},
        {"2024-03-10", "unverified", "malformed", 2},    {"2024-03-10", "unverified", "replayed", 5},
        {"2024-03-10", "unverified", "unsigned", 7},     {"2024-03-10", "unverified", "junk", 11},
        {"2024-03-10", "hint", "unsigned", 13},
    };
    const StatsSeries series = stats_series(counts, range_of("2024-03-09", "2024-03-10"), {"unsigned"});
    using Reasons = std::array<int64_t, kRefusedFeedReasons.size()>;
    ASSERT_EQ(series.days.size(), 2u);
    EXPECT_EQ(series.days[0].refused_feeds, (Reasons{0, 0, 3, 0}));
    EXPECT_EQ(series.days[1].refused_feeds, (Reasons{7, 2, 1, 5}));
    EXPECT_EQ(series.all_days.refused_feeds, (Reasons{7, 2, 4, 5}));
    EXPECT_EQ(series.all_days.all_refused_feeds(), 18);
    EXPECT_EQ(series.all_days.all_clicks(), 13);
    EXPECT_EQ(series.all_days.downloads(), 0);
}

// Anyone can report clicks of new ids: past the most clicked, they are one
// series, and the sums of all days still hold them all.
TEST(EventStatistics, SumsTheHintsClickedLeastApart) {
    std::vector<EventCount> counts;
    int64_t all = 0;
    for (int hint = 0; hint < static_cast<int>(kMostHintSeries) + 2; hint++) {
        const std::string id = "h" + std::string(hint < 10 ? "0" : "") + std::to_string(hint);
        counts.push_back({"2024-03-10", "hint", id, hint + 1});
        all += hint + 1;
    }
    counts.push_back({"2024-03-10", "hint", "a", 3});  // as many as h02, the last kept: the id decides
    counts.push_back({"2024-03-09", "hint", "h13", 4});
    counts.push_back({"2024-03-09", "primary", "0", 5});
    const StatsSeries series = stats_series(counts, range_of("2024-03-09", "2024-03-10"), ids_of(counts));
    ASSERT_EQ(series.hint_ids.size(), kMostHintSeries);
    EXPECT_EQ(series.hint_ids.front(), "a");
    EXPECT_EQ(series.hint_ids[1], "h03");
    EXPECT_EQ(series.other_hints, 3);
    EXPECT_EQ(series.days[1].other_clicks, 1 + 2 + 3);
    EXPECT_EQ(series.days[1].all_clicks(), all + 3);
    EXPECT_EQ(series.all_days.day, "");
    EXPECT_EQ(series.all_days.other_clicks, 1 + 2 + 3);
    EXPECT_EQ(series.all_days.all_clicks(), all + 3 + 4);
    EXPECT_EQ(series.all_days.clicks.front(), 3);
    EXPECT_EQ(series.all_days.downloads(), 5);
}

TEST(EventStatistics, CsvHasALineForEachDayActionAndId) {
    const std::string header = "day,action,id,count\n";
    const struct {
        const char *what;
        std::vector<EventCount> counts;
        std::string csv;
    } cases[] = {
        {"none", {}, header},
        {"in their order, days out of the range and counts below 1 left out",
         {{"2024-03-03", "primary", "0", 9},
          {"2024-03-04", "backup", "0", 2},
          {"2024-03-09", "hint", "spring", 0},
          {"2024-03-10", "primary", "spring", 3},
          {"2024-03-11", "primary", "0", 9}},
         header + "2024-03-04,backup,0,2\n2024-03-10,primary,spring,3\n"},
        {"ids quoted as CSV needs",
         {{"2024-03-10", "hint", "x,y", 1},
          {"2024-03-10", "hint", "say \"hi\"", 2},
          {"2024-03-10", "hint", "two\nlines", 3},
          {"2024-03-10", "hint", "cr\rhere", 4},
          {"2024-03-10", "hint", "<script>&'", 5},
          {"2024-03-10", "hint", "\"", 6}},
         header + "2024-03-10,hint,\"x,y\",1\n2024-03-10,hint,\"say \"\"hi\"\"\",2\n"
                  "2024-03-10,hint,\"two\nlines\",3\n2024-03-10,hint,\"cr\rhere\",4\n"
                  "2024-03-10,hint,<script>&',5\n2024-03-10,hint,\"\"\"\",6\n"},
        {"ids a spreadsheet would run as a formula are text behind a quote",
         {{"2024-03-10", "hint", "=HYPERLINK(\"http://evil.example\",\"open\")", 1},
          {"2024-03-10", "hint", "+1", 2},
          {"2024-03-10", "hint", "-2+3", 3},
          {"2024-03-10", "hint", "@SUM(A1)", 4},
          {"2024-03-10", "hint", "\tcmd", 5},
          {"2024-03-10", "hint", "\r=1", 6},
          {"2024-03-10", "hint", "=", 7},
          {"2024-03-10", "hint", "'=1", 8},
          {"2024-03-10", "hint", "a=b", 9},
          {"2024-03-10", "hint", " =1", 10},
          {"2024-03-10", "hint", "spring-sale", 11}},
         header + "2024-03-10,hint,\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"open\"\")\",1\n"
                  "2024-03-10,hint,\"'+1\",2\n2024-03-10,hint,\"'-2+3\",3\n2024-03-10,hint,\"'@SUM(A1)\",4\n"
                  "2024-03-10,hint,\"'\tcmd\",5\n2024-03-10,hint,\"'\r=1\",6\n2024-03-10,hint,\"'=\",7\n"
                  "2024-03-10,hint,'=1,8\n2024-03-10,hint,a=b,9\n2024-03-10,hint, =1,10\n"
                  "2024-03-10,hint,spring-sale,11\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(stats_csv(c.counts, stats_range(7, kNow)), c.csv) << c.what;
}

// YYYY-MM-DD of a time, UTC.
std::string day_text(int64_t time) {
    const time_t seconds = static_cast<time_t>(time);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[16];
    strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

size_t occurrences(const std::string &text, const std::string &piece) {
    size_t found = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) found++;
    return found;
}

// Both front ends on the test's database, in this process, at a clock the
// test sets.
class StatsOfADatabase : public VerbRuns {
protected:
    // The verb's standard output, its words followed by the database.
    std::string verb_at(int64_t now, std::vector<std::string> words) {
        words.insert(words.begin(), "velmora-publish");
        words.insert(words.end(), {"--db", database_});
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        char *out_bytes = nullptr, *err_bytes = nullptr;
        size_t out_size = 0, err_size = 0;
        FILE *out = open_memstream(&out_bytes, &out_size), *err = open_memstream(&err_bytes, &err_size);
        const int status = run_publisher(static_cast<int>(argv.size()), argv.data(), out, err, now);
        fclose(out);
        fclose(err);
        const std::string text(out_bytes, out_size), problems(err_bytes, err_size);
        free(out_bytes);
        free(err_bytes);
        EXPECT_EQ(status, 0) << problems;
        return text;
    }

    // The console's page of target for a user signed in at now.
    std::string console_at(Console &console, int64_t now, const std::string &target) {
        const std::string token = random_token();
        std::unique_ptr<Database> database = open();
        database->add_session({token_hash(token), "ada", now, now, random_token()});
        const HttpRequest request{"GET", target, "127.0.0.1", {{"Cookie", "velmora_session=" + token}}, ""};
        const HttpAnswer answer = console.answer(request, now).answer;
        EXPECT_EQ(answer.status, 200) << target;
        return answer.body;
    }
    std::string console_csv_at(Console &console, int64_t now, const std::string &query) {
        return console_at(console, now, "/stats.csv?" + query);
    }
};

INSTANTIATE_TEST_SUITE_P(On, StatsOfADatabase, testing::ValuesIn(databases()), database_name);

// The verb's CSV is the console's download, byte for byte, for each range
// the console offers and clocks at the turn of a day; neither counts a day
// after today, and the verb's other formats hold the same rows.
TEST_P(StatsOfADatabase, VerbAndConsoleGiveTheSameCsv) {
    ASSERT_EQ(run({"app", "add", "C++ Tool"}).status, 0);
    const int64_t midnight = day_of("2024-03-10") * kDay;
    const int64_t nows[] = {midnight - 1, midnight, midnight + 1, midnight + kDay / 2};
    // Reports in the first and last second of each window's first day, of
    // today, and of the days after it.
    std::vector<int64_t> times = {midnight - 1, midnight, midnight + kDay - 1, midnight + kDay, midnight + 40 * kDay};
    for (const int days : kStatsDayChoices)
        for (const int64_t today : {midnight - kDay, midnight})
            for (const int64_t time : {today - (days - 1) * kDay, today - (days - 1) * kDay - 1})
                times.push_back(time);
    std::vector<Event> events;
    for (size_t at = 0; at < times.size(); at++)
        for (const char *id : {"spring", "x,y", "say \"hi\"", "two\nlines", "=HYPERLINK(\"http://evil.example\")"}) {
            events.push_back({times[at], "C++ Tool", id, "hint"});
            events.push_back({times[at], "C++ Tool", "0", at % 2 ? "backup" : "primary"});
        }
    {
        std::unique_ptr<Database> database = open();
        ASSERT_TRUE(database);
        database->add_events(events);
        database->add_events({{day_of("9999-12-31") * kDay + kDay - 1, "C++ Tool", "0", "primary"}});
        database->add_user({"ada", "$argon2id$unused", midnight});
    }
    Console console(open(), ConsoleSettings{});

    // A clock past the calendar's last day has that day for today.
    const int64_t past_the_calendar = (day_of("9999-12-31") + 1) * kDay + 5;
    EXPECT_EQ(verb_at(past_the_calendar, {"stats", "C++ Tool", "--format", "csv"}),
              "day,action,id,count\n9999-12-31,primary,0,1\n");
    EXPECT_EQ(console_csv_at(console, past_the_calendar, "name=C%2B%2B%20Tool&days=7"),
              "day,action,id,count\n9999-12-31,primary,0,1\n");

    for (const int64_t now : nows)
        for (const int days : kStatsDayChoices) {
            const std::string asked = std::to_string(days), when = asked + " days at " + std::to_string(now);
            const std::string verb = verb_at(now, {"stats", "C++ Tool", "--days", asked, "--format", "csv"});
            EXPECT_EQ(console_csv_at(console, now, "name=C%2B%2B%20Tool&days=" + asked), verb) << when;
            // The rows are of the window's days, its first and today among them.
            const std::string first = day_text(now - (days - 1) * kDay), today = day_text(now);
            EXPECT_EQ(verb.find("\n" + day_text(now - days * kDay) + ","), std::string::npos) << when;
            EXPECT_EQ(verb.find("\n" + day_text(now + kDay) + ","), std::string::npos) << when;
            EXPECT_EQ(verb.find("\n" + day_text(now + 40 * kDay) + ","), std::string::npos) << when;
            EXPECT_EQ(verb.substr(0, 31), "day,action,id,count\n" + first + ",") << when;
            EXPECT_NE(verb.find("\n" + today + ",hint,\"two\nlines\","), std::string::npos) << when;
            // A formula's cell is text.
            const std::string formula = "\n" + today + ",hint,\"'=HYPERLINK(\"\"http://evil.example\"\")\",";
            EXPECT_NE(verb.find(formula), std::string::npos) << when;
            const size_t rows = occurrences(verb, "\n20");
            EXPECT_EQ(occurrences(verb_at(now, {"stats", "C++ Tool", "--days", asked, "--format", "json"}),
                                  "{\"day\": "),
                      rows)
                << when;
            EXPECT_EQ(occurrences(verb_at(now, {"stats", "C++ Tool", "--days", asked}), "\n20"), rows) << when;
        }
}

// Anyone may report any id: the verb's table shows its control bytes as
// escapes, never to the terminal, and its JSON escapes them as JSON does.
TEST_P(StatsOfADatabase, TheVerbShowsControlBytesAsEscapes) {
    ASSERT_EQ(run({"app", "add", "C++ Tool"}).status, 0);
    const struct {
        std::string id, table, json;
    } cases[] = {
        {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\u001b[2Jb"},
        {"bell\a", "bell\\x07", "bell\\u0007"},
        {"two\nlines\r", "two\\x0alines\\x0d", "two\\u000alines\\u000d"},
        {"tab\there", "tab\\x09here", "tab\\u0009here"},
        {"del\x7f", "del\\x7f", "del\\u007f"},
        {"csi\xc2\x9b" "31m", "csi\\xc2\\x9b31m", "csi\\u009b31m"},  // U+009B
        {"back\\slash", "back\\\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},  // no control: as it is
    };
    {
        std::unique_ptr<Database> database = open();
        ASSERT_TRUE(database);
        std::vector<Event> events;
        for (const auto &c : cases) events.push_back({kNow, "C++ Tool", c.id, "hint"});
        database->add_events(events);
    }
    const std::string table = verb_at(kNow, {"stats", "C++ Tool"});
    const std::string json = verb_at(kNow, {"stats", "C++ Tool", "--format", "json"});
    for (const auto &c : cases) {
        EXPECT_NE(table.find("2024-03-10  hint            1  " + c.table + "\n"), std::string::npos) << c.table;
        EXPECT_NE(json.find("\"id\": \"" + c.json + "\", \"count\": 1}"), std::string::npos) << c.json;
    }
    for (const std::string &shown : {table, json})
        for (size_t at = 0; at < shown.size(); at++) {
            const unsigned char c = static_cast<unsigned char>(shown[at]);
            const unsigned char next = at + 1 < shown.size() ? static_cast<unsigned char>(shown[at + 1]) : 0;
            EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f || (c == 0xc2 && next < 0xa0))
                << "a control byte at " << at << " of\n" << shown;
        }
}

// The feed's hints are those it serves and those of its kept versions, not
// a draft's: the page draws those, and every other id clicked apart.
TEST_P(StatsOfADatabase, ThePageDrawsTheHintsTheFeedHasServed) {
    ASSERT_EQ(run({"app", "add", "C++ Tool"}).status, 0);
    ASSERT_EQ(run({"hint", "add", "C++ Tool", "--id", "spring", "--line1", "Spring", "--url", "shop.example/s"}).status,
              0);
    ASSERT_EQ(run({"hint", "add", "C++ Tool", "--id", "summer", "--line1", "Summer", "--url", "shop.example/u",
                   "--draft"})
                  .status,
              0);
    {
        std::unique_ptr<Database> database = open();
        ASSERT_TRUE(database);
        StoredHint winter;
        winter.id = "winter";
        winter.line1 = "Winter";
        database->add_feed_version("C++ Tool", {0, kNow, "ada", snapshot_text({{}, {winter}})});
        database->add_feed_version("C++ Tool", {0, kNow, "ada", "no snapshot"});
        std::vector<Event> events;
        for (const char *id : {"spring", "winter", "summer", "welcome", "welcome"})
            events.push_back({kNow, "C++ Tool", id, "hint"});
        database->add_events(events);
        database->add_user({"ada", "$argon2id$unused", kNow});
        EXPECT_EQ(feed_hint_ids(*database, "C++ Tool"), (FeedHintIds{"spring", "winter"}));
    }
    Console console(open(), ConsoleSettings{});
    const std::string page = console_at(console, kNow, "/stats?name=C%2B%2B%20Tool&days=7");
    const size_t chart = page.find("id=\"clicks-chart\"");
    const std::string legend = page.substr(chart, page.find("</svg>", chart) - chart);
    for (const char *line : {">spring</text>", ">winter</text>", ">Not from the feed (2 ids)</text>"})
        EXPECT_NE(legend.find(line), std::string::npos) << line;
    for (const char *apart : {"summer", "welcome"}) {
        EXPECT_EQ(legend.find(apart), std::string::npos) << apart;
        EXPECT_NE(page.find("<th scope=\"row\" class=\"id\">" + std::string(apart) + "</th>"), std::string::npos)
            << apart;
    }
    EXPECT_NE(page.find("id=\"clicks-total\">5<"), std::string::npos);
    EXPECT_NE(page.find("id=\"clicks-not-from-feed-total\">3<"), std::string::npos);
    // The CSV keeps every id, as stats does.
    const std::string csv = console_csv_at(console, kNow, "name=C%2B%2B%20Tool&days=7");
    EXPECT_EQ(csv, "day,action,id,count\n2024-03-10,hint,spring,1\n2024-03-10,hint,summer,1\n"
                   "2024-03-10,hint,welcome,2\n2024-03-10,hint,winter,1\n");
    EXPECT_EQ(verb_at(kNow, {"stats", "C++ Tool", "--format", "csv"}), csv);
}

// The list of applications counts the days of the statistics page of 7
// days: whole UTC days, none after today.
TEST_P(StatsOfADatabase, TheListCountsTheDaysOfAWeeksStatistics) {
    ASSERT_EQ(run({"app", "add", "C++ Tool"}).status, 0);
    const int64_t now = day_of("2024-03-10") * kDay + kDay / 2;
    {
        std::unique_ptr<Database> database = open();
        ASSERT_TRUE(database);
        database->add_events({
            {now - 7 * kDay + 60, "C++ Tool", "0", "primary"},  // within a week of now, but not of its days
            {day_of("2024-03-04") * kDay, "C++ Tool", "0", "backup"},
            {now, "C++ Tool", "spring", "hint"},
            {now, "C++ Tool", "0", "primary"},
            {now + kDay, "C++ Tool", "spring", "hint"},  // a day after today
        });
        database->add_user({"ada", "$argon2id$unused", now});
    }
    Console console(open(), ConsoleSettings{});
    const std::string list = console_at(console, now, "/");
    EXPECT_NE(list.find("<td data-label=\"Downloads\">2</td><td data-label=\"Clicks\">1</td>"), std::string::npos)
        << list;
    const std::string page = console_at(console, now, "/stats?name=C%2B%2B%20Tool&days=7");
    EXPECT_NE(page.find("id=\"downloads-total\">2<"), std::string::npos);
    EXPECT_NE(page.find("id=\"clicks-total\">1<"), std::string::npos);
}

}  // namespace
