// The console's statistics: the per-day series over a range, its bound, the
// page's numbers and totals, hostile hint ids shown as text, and the CSV,
// which is what stats --format csv writes from the same database.
#include <ctime>

#include "console/stats_page.h"
#include "verb_runs.h"

namespace {

// Seconds in a day. Days are held as whole days since 1970, so a day times kDay is the second its
// UTC midnight falls on.
constexpr int64_t kDay = 86400;
// Half a day past midnight: 1710072000 / 86400 is 19792.5, so the current day is 19792 and a range
// must round down to it.
constexpr int64_t kNow = 1710072000;  // 2024-03-10 12:00 UTC

// Days since 1970 of a YYYY-MM-DD day.
int64_t day_of(const std::string &day) {
    // Zeroed, so hours, minutes and seconds stay 0 and timegm gives a midnight that divides by
    // kDay without a remainder.
    struct tm parts {};
    // struct tm counts years from 1900 and months from 0, so 2024-03-10 becomes 124, 2 and 10.
    parts.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    parts.tm_mday = std::stoi(day.substr(8, 2));
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone. For
    // 2024-03-10 it gives 1710028800, and divided by 86400 that is 19792.
    return static_cast<int64_t>(timegm(&parts)) / kDay;
}

// A series in short: "DAY primary+backup clicks,of,each,hint" a day, "; "
// between days, and "+N other" when hints were summed apart.
std::string described(const StatsSeries &series) {
    std::string text;
    for (const DayCounts &day : series.days) {
        // The separator goes before each day but the first, so the text neither starts nor ends
        // with "; ".
        text += (text.empty() ? "" : "; ") + day.day + " " + std::to_string(day.primary) + "+" +
                std::to_string(day.backup);
        // A space comes before the first hint's clicks and commas before the later ones. A series
        // without hints adds nothing here, and its day ends at the backup count, as in "2024-03-08
        // 0+0".
        for (size_t hint = 0; hint < day.clicks.size(); hint++)
            text += (hint ? "," : " ") + std::to_string(day.clicks[hint]);
        // The number of other hints belongs to the whole series, while other_clicks is the day's
        // own, so a day without such clicks still says "+0 other".
        if (series.other_hints) text += " +" + std::to_string(day.other_clicks) + " other";
    }
    return text;
}

// The part of page from the element of id to the end tag given.
std::string element(const std::string &page, const std::string &id, const std::string &end_tag) {
    // The part starts at the id attribute, not at the "<" before it. That is why pieces which
    // include the opening of an svg element are looked for in the whole page.
    const size_t begin = page.find("id=\"" + id + "\"");
    // A missing element gives an empty part, in which no text is found. A check that something is
    // absent therefore needs another check that the element is there.
    if (begin == std::string::npos) return "";
    // The end tag itself is left out. If it is not found, the length wraps to a huge number and
    // substr returns all that is left of the page.
    return page.substr(begin, page.find(end_tag, begin) - begin);
}

// The text of the element of id, up to its first tag.
std::string text_of(const std::string &page, const std::string &id) {
    // Cut at the next "<", the element of clicks-total reads id="clicks-total">8, and what follows
    // the ">" is the number alone.
    const std::string from = element(page, id, "<");
    const size_t begin = from.find('>');
    // A missing id gives the same empty text as an empty element, so a comparison with an expected
    // number fails for both.
    return begin == std::string::npos ? "" : from.substr(begin + 1);
}

size_t occurrences(const std::string &text, const std::string &piece) {
    size_t found = 0;
    // The search goes on one character after each match, not after its end, so overlapping matches
    // would count too. The tags looked for here cannot overlap themselves.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) found++;
    return found;
}

const PageFrame kFrame = {"Statistics of C++ Tool", "ada", "token"};
// The plus signs and the space in the name show whether links encode it: the CSV link must read
// C%2B%2B%20Tool, while the form's hidden field keeps the name as it is.
const Application kApplication = {"C++ Tool", "windows-1252", 3, 0};

TEST(ConsoleStats, SeriesHaveEveryDayAndASeriesForEachHint) {
    // Each case gives the counts, the first and last day, both included, the hint ids in the order
    // expected and the days as described() writes them. Byte order puts "B" before "a" before "b",
    // so the clicks 4 of "B" and 1 of "a" on one day read "4,1,0".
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
        // The counts go in as the case lists them, some with several rows for one day and id and
        // some out of the range: choosing and summing them is the work of stats_series.
        const StatsSeries series = stats_series(c.counts, day_of(c.first), day_of(c.last));
        EXPECT_EQ(series.hint_ids, c.hint_ids) << c.what;
        EXPECT_EQ(described(series), c.days) << c.what;
        // No case has more than three hints, so none may be summed apart.
        EXPECT_EQ(series.other_hints, 0) << c.what;
    }
}

// Anyone can report clicks of new ids: past the most clicked, they are one
// series, and the totals still hold them all.
TEST(ConsoleStats, SumsTheHintsClickedLeastApart) {
    std::vector<EventCount> counts;
    int64_t all = 0;
    // Two hints more than are kept, with clicks rising from 1: h00 has 1, h01 has 2, h02 has 3 and
    // so on. The sum of them all is kept for the totals.
    for (int hint = 0; hint < static_cast<int>(kMostHintSeries) + 2; hint++) {
        // Padded to two digits so that byte order is also number order. Without the zero, h10
        // would sort before h2.
        const std::string id = "h" + std::string(hint < 10 ? "0" : "") + std::to_string(hint);
        counts.push_back({"2024-03-10", "hint", id, hint + 1});
        all += hint + 1;
    }
    counts.push_back({"2024-03-10", "hint", "a", 3});  // as many as h02, the last kept: the id decides
    // There are now three hints more than the limit. h00 and h01 have the fewest clicks, and of
    // "a" and h02 with 3 each the smaller id stays, so h00, h01 and h02 are summed apart.
    const StatsSeries series = stats_series(counts, day_of("2024-03-10"), day_of("2024-03-10"));
    ASSERT_EQ(series.hint_ids.size(), kMostHintSeries);
    // The limit picks by clicks, but the kept series stand in the order of their ids. So "a" comes
    // first although no kept hint has fewer clicks, and h03 follows as h02 is gone.
    EXPECT_EQ(series.hint_ids.front(), "a");
    EXPECT_EQ(series.hint_ids[1], "h03");
    EXPECT_EQ(series.other_hints, 3);
    EXPECT_EQ(series.days[0].other_clicks, 1 + 2 + 3);
    // The day's clicks must include those summed apart: the 3 clicks of "a" on top of the loop's
    // sum.
    EXPECT_EQ(series.days[0].all_clicks(), all + 3);

    // All the counts are of the last day, so the page's seven days must show the same total as the
    // series of one day.
    const std::string page = stats_page(kFrame, kApplication, counts, 7, kNow);
    EXPECT_EQ(text_of(page, "clicks-total"), std::to_string(all + 3));
    EXPECT_NE(element(page, "clicks-table", "</thead>").find("<th scope=\"col\">Other hints (3)</th>"),
              std::string::npos);
    // h02 has no column and is not named in the column of the others either. The check before this
    // one has shown that the table exists.
    EXPECT_EQ(element(page, "clicks-table", "</table>").find("h02"), std::string::npos);
}

TEST(ConsoleStats, RangesAreWholeUtcDaysEndingTodayAndAtMostAYear) {
    // A range of 0 or fewer days is taken as 1, and one of 400 is cut to the 366 days from
    // 2023-03-11 to 2024-03-10. The last two cases lie a second apart: midnight belongs to the new
    // day, the second before it to the old one.
    const struct {
        int days;
        int64_t now;
        std::string first, last;
    } cases[] = {
        {7, kNow, "2024-03-04", "2024-03-10"},
        {1, kNow, "2024-03-10", "2024-03-10"},
        {0, kNow, "2024-03-10", "2024-03-10"},
        {-5, kNow, "2024-03-10", "2024-03-10"},
        {365, kNow, "2023-03-12", "2024-03-10"},
        {400, kNow, "2023-03-11", "2024-03-10"},
        {30, day_of("2024-03-10") * kDay, "2024-02-10", "2024-03-10"},
        {30, day_of("2024-03-10") * kDay - 1, "2024-02-09", "2024-03-09"},
    };
    for (const auto &c : cases) {
        const StatsRange range = stats_range(c.days, c.now);
        EXPECT_EQ(range.first_day, day_of(c.first)) << c.days << " at " << c.now;
        EXPECT_EQ(range.last_day, day_of(c.last)) << c.days << " at " << c.now;
        // since() is in seconds, the midnight that starts the first day, and serves as the lower
        // bound when counts are read from a database.
        EXPECT_EQ(range.since(), day_of(c.first) * kDay) << c.days;
    }

    const int64_t last = day_of("2024-03-10");
    // 1001 days are asked for. The cut drops the oldest days and keeps the last one, so the event
    // of 2021 falls out with them.
    const StatsSeries long_ago = stats_series({{"2021-01-01", "primary", "0", 1}}, last - 1000, last);
    ASSERT_EQ(long_ago.days.size(), static_cast<size_t>(kMostStatsDays));
    EXPECT_EQ(long_ago.days.front().day, "2023-03-11");
    EXPECT_EQ(long_ago.days.back().day, "2024-03-10");
    // A last day before the first gives an empty series, not an error.
    EXPECT_TRUE(stats_series({}, last, last - 1).days.empty());
    // Days beyond the calendar's four-digit years are not shown.
    EXPECT_TRUE(stats_series({}, INT64_MAX - 5, INT64_MAX).days.empty());
    // Days before 1970 give nothing. The two ends of int64_t also show that the bound is reached
    // without an overflow or an endless walk through the days.
    EXPECT_TRUE(stats_series({}, INT64_MIN, INT64_MIN + 5).days.empty());
    // The end is cut to the last four-digit day, so the three days from 9999-12-29 remain out of a
    // range that runs on to INT64_MAX.
    const StatsSeries year_9999 = stats_series({}, day_of("9999-12-29"), INT64_MAX);
    ASSERT_EQ(year_9999.days.size(), 3u);
    EXPECT_EQ(year_9999.days.back().day, "9999-12-31");
    // The start is cut to 1970-01-01: only day 0 and day 1 remain, although the limit would leave
    // room for more.
    EXPECT_EQ(stats_series({}, INT64_MIN, 1).days.size(), 2u);

    // Only the exact texts of the four choices count. "007" and "7 " would pass as 7 if they were
    // parsed as numbers, but here they fall back to the default like any other text.
    const struct {
        std::string given;
        int days;
    } asked[] = {{"7", 7}, {"30", 30}, {"90", 90}, {"365", 365}, {"14", kDefaultStatsDays},
                 {"", kDefaultStatsDays}, {"007", kDefaultStatsDays}, {"7 ", kDefaultStatsDays},
                 {"-7", kDefaultStatsDays}, {"366", kDefaultStatsDays}};
    for (const auto &c : asked) EXPECT_EQ(stats_days(c.given), c.days) << '"' << c.given << '"';
}

TEST(ConsoleStats, PageCarriesTheNumbersAndTotals) {
    // The range of 7 days starts on 2024-03-04, so the 50 downloads of the day before must show up
    // in no total until a longer range is asked for.
    const std::vector<EventCount> counts = {
        {"2024-03-03", "primary", "0", 50},  // the day before the range
        {"2024-03-09", "backup", "0", 1},   {"2024-03-09", "hint", "spring", 2},
        {"2024-03-09", "primary", "0", 3},  {"2024-03-10", "hint", "autumn", 5},
        {"2024-03-10", "hint", "spring", 1}, {"2024-03-10", "primary", "0", 4},
    };
    const std::string page = stats_page(kFrame, kApplication, counts, 7, kNow);
    // Primary is 3 + 4 = 7 and backup 1, together 8. The clicks are 2 + 5 + 1 = 8.
    const struct {
        const char *id;
        const char *text;
    } totals[] = {{"downloads-total", "8"}, {"downloads-primary-total", "7"}, {"downloads-backup-total", "1"},
                  {"clicks-total", "8"}};
    for (const auto &total : totals) EXPECT_EQ(text_of(page, total.id), total.text) << total.id;

    const std::string downloads = element(page, "downloads-table", "</table>");
    const std::string clicks = element(page, "clicks-table", "</table>");
    const struct {
        // A reference to one of the strings above, which have to outlive the table. It tells in
        // which part of the page the text must stand, so a row of one table cannot pass for a row
        // of the other.
        const std::string &part;
        const char *holds;
    } pieces[] = {
        {downloads, "<th scope=\"col\">Primary</th><th scope=\"col\">Backup</th><th scope=\"col\">Downloads</th>"},
        {downloads, "<tr><th scope=\"row\">2024-03-04</th><td>0</td><td>0</td><td>0</td></tr>"},
        {downloads, "<tr><th scope=\"row\">2024-03-09</th><td>3</td><td>1</td><td>4</td></tr>"},
        {downloads, "<tr><th scope=\"row\">2024-03-10</th><td>4</td><td>0</td><td>4</td></tr>"},
        {downloads, "<tfoot><tr><th scope=\"row\">All days</th><td>7</td><td>1</td><td>8</td></tr>"},
        {clicks, "<th scope=\"col\">autumn</th><th scope=\"col\">spring</th><th scope=\"col\">Clicks</th>"},
        {clicks, "<tr><th scope=\"row\">2024-03-08</th><td>0</td><td>0</td><td>0</td></tr>"},
        {clicks, "<tr><th scope=\"row\">2024-03-09</th><td>0</td><td>2</td><td>2</td></tr>"},
        {clicks, "<tr><th scope=\"row\">2024-03-10</th><td>5</td><td>1</td><td>6</td></tr>"},
        {clicks, "<tfoot><tr><th scope=\"row\">All days</th><td>5</td><td>3</td><td>8</td></tr>"},
        {page, "<svg id=\"downloads-chart\" class=\"chart\" role=\"img\" aria-label=\"Downloads per day from "
               "2024-03-04 to 2024-03-10 (UTC)"},
        {page, "<svg id=\"clicks-chart\" class=\"chart\" role=\"img\" aria-label=\"Clicks per day from"},
        {page, "width=\"100%\"><title>Downloads per day from 2024-03-04"},
        {page, "Statistics are kept in UTC"},
        {page, "<form method=\"get\" action=\"/stats\"><input type=\"hidden\" name=\"name\" value=\"C++ Tool\">"},
        {page, "<label for=\"stats-days\">"},
        {page, "<select id=\"stats-days\" name=\"days\"><option value=\"7\" selected>7 days</option>"
               "<option value=\"30\">30 days</option>"},
        {page, "<a href=\"/stats.csv?name=C%2B%2B%20Tool&amp;days=7\">"},
    };
    for (const auto &piece : pieces) EXPECT_NE(piece.part.find(piece.holds), std::string::npos) << piece.holds;
    // One row for each of the seven days, and the foot's "All days" row, which starts with the
    // same tags.
    EXPECT_EQ(occurrences(downloads, "<tr><th scope=\"row\">"), 7u + 1);
    EXPECT_EQ(occurrences(clicks, "<tr><th scope=\"row\">"), 7u + 1);
    EXPECT_EQ(occurrences(page, "href=\"/stats.csv?"), 2u);
    // The page's policy allows the console's own style sheet and script
    // alone, and nothing from elsewhere.
    for (const char *never : {" style=", "<style", "http:", "https:", "javascript:"})
        EXPECT_EQ(page.find(never), std::string::npos) << never;
    // One script and one src on the page, and the next check names it, so nothing else can load
    // from a src attribute.
    EXPECT_EQ(occurrences(page, "<script"), 1u);
    EXPECT_EQ(occurrences(page, " src="), 1u);
    EXPECT_NE(page.find("<script src=\"/console.js\" defer></script>"), std::string::npos);

    // A range the form does not offer is still shown, and chosen in it.
    const std::string fortnight = stats_page(kFrame, kApplication, counts, 14, kNow);
    EXPECT_NE(fortnight.find("<option value=\"14\" selected>"), std::string::npos);
    EXPECT_EQ(occurrences(element(fortnight, "downloads-table", "</table>"), "<th scope=\"row\">"), 14u + 1);
    EXPECT_EQ(text_of(fortnight, "downloads-total"), "58");
    // 5000 days are cut to kMostStatsDays, plus the foot's row. Without any counts the table still
    // has each day, the total reads 0 and the page says in words that there were no clicks.
    const std::string year = stats_page(kFrame, kApplication, {}, 5000, kNow);
    EXPECT_EQ(occurrences(element(year, "clicks-table", "</table>"), "<th scope=\"row\">"),
              static_cast<size_t>(kMostStatsDays) + 1);
    EXPECT_EQ(text_of(year, "clicks-total"), "0");
    EXPECT_NE(year.find("No clicks in these days."), std::string::npos);
}

TEST(ConsoleStats, HostileHintIdsAreText) {
    // Between them the ids hold the five characters that matter in HTML text and attributes: <, >,
    // &, the double and the single quote. One of them tries to close the chart and the table
    // around it.
    const struct {
        std::string id;
        std::string shown;
    } cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"say \"hi\" 'now'", "say &quot;hi&quot; &#39;now&#39;"},
        {"a&b", "a&amp;b"},
        {"</svg></table><b>", "&lt;/svg&gt;&lt;/table&gt;&lt;b&gt;"},
    };
    std::vector<EventCount> counts;
    for (const auto &c : cases) counts.push_back({"2024-03-10", "hint", c.id, 1});
    const std::string page = stats_page(kFrame, kApplication, counts, 7, kNow);
    const std::string chart = element(page, "clicks-chart", "</svg>");
    // Cut from the start of the legend, so that an id found elsewhere in the chart does not count.
    // If there is no legend, substr throws and the test fails here.
    const std::string legend = chart.substr(chart.find("<g class=\"legend\">"));
    const std::string table = element(page, "clicks-table", "</table>");
    for (const auto &c : cases) {
        EXPECT_NE(legend.find("\">" + c.shown + "</text>"), std::string::npos) << c.id;
        EXPECT_NE(table.find("<th scope=\"col\">" + c.shown + "</th>"), std::string::npos) << c.id;
        // The id as it was reported must stand nowhere in the page, so any other place that
        // repeats it has to escape it too.
        EXPECT_EQ(page.find(c.id), std::string::npos) << c.id;
    }
    // Two charts, each opened and closed once: the "</svg>" within an id has not ended one of them
    // early.
    EXPECT_EQ(occurrences(page, "<svg"), 2u);
    EXPECT_EQ(occurrences(page, "</svg>"), 2u);

    // A long id is cut short in the legend at a whole character, and kept
    // whole in the table.
    std::string long_id;
    // Fifty times a letter of two bytes in UTF-8, 100 bytes in all, so a cut that counts bytes
    // could split a letter.
    for (int i = 0; i < 50; i++) long_id += "\xc3\xa9";
    const std::string long_page = stats_page(kFrame, kApplication, {{"2024-03-10", "hint", long_id, 1}}, 7, kNow);
    // The legend keeps 39 letters, which are 78 bytes, and adds the ellipsis as the fortieth
    // character.
    EXPECT_NE(long_page.find(">" + long_id.substr(0, 39 * 2) + "\xe2\x80\xa6</text>"), std::string::npos);
    EXPECT_NE(element(long_page, "clicks-table", "</table>").find(">" + long_id + "</th>"), std::string::npos);
}

TEST(ConsoleStats, CsvHasALineForEachDayActionAndId) {
    const std::string header = "day,action,id,count\n";
    // Rows keep the order they are given in. A comma, a quote, a line feed or a carriage return
    // puts an id in quotes, and a quote within is doubled, so the id of a single quote is written
    // as four. Characters special to HTML alone stay as they are.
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
    };
    // Seven days back from kNow are 2024-03-04 to 2024-03-10, so the rows of the 3rd and the 11th
    // lie just outside on either side.
    for (const auto &c : cases) EXPECT_EQ(stats_csv(c.counts, 7, kNow), c.csv) << c.what;
}

// The page's CSV of counts read from a database is what the verb writes
// from it, on each database.
class ConsoleStatsVerb : public VerbRuns {};

// Runs the tests of the fixture once for each entry of databases(), with database_name giving each
// run its name.
INSTANTIATE_TEST_SUITE_P(On, ConsoleStatsVerb, testing::ValuesIn(databases()), database_name);

TEST_P(ConsoleStatsVerb, CsvIsWhatStatsWrites) {
    ASSERT_EQ(run({"app", "add", "C++ Tool"}).status, 0);
    // Read once, so that the events and the page's CSV share one idea of today. The verb reads the
    // clock for itself, which is why the day is compared again below.
    const int64_t now = time(nullptr);
    std::vector<Event> events;
    // The days lie at the edges of both ranges: 6 days ago is the last within 7 days and 7 the
    // first outside, 29 is the last within 30, and 40 is outside both.
    for (const int64_t days_ago : {0, 1, 6, 7, 29, 40})
        for (const char *id : {"spring", "x,y", "say \"hi\"", "two\nlines"}) {
            events.push_back({now - days_ago * kDay, "C++ Tool", id, "hint"});
            // Odd days are backup downloads and even ones primary. The loop over the ids adds four
            // downloads a day under the one id "0", so the counts have something to sum.
            events.push_back({now - days_ago * kDay, "C++ Tool", "0", days_ago % 2 ? "backup" : "primary"});
        }
    {
        // In a block of its own, so this connection is closed before the verb opens the database.
        std::unique_ptr<Database> database = open();
        ASSERT_TRUE(database);
        database->add_events(events);
    }
    for (const int days : {7, 30}) {
        const VerbRun verb = run({"stats", "C++ Tool", "--days", std::to_string(days), "--format", "csv"});
        ASSERT_EQ(verb.status, 0) << verb.err;
        std::unique_ptr<Database> database = open();
        ASSERT_TRUE(database);
        const std::string csv =
            stats_csv(database->event_counts("C++ Tool", stats_range(days, now).since()), days, now);
        // Checked once both texts are made. If midnight passed in between, the verb may have
        // counted from the next day, and a difference would say nothing about the CSV.
        if (time(nullptr) / kDay != now / kDay) GTEST_SKIP() << "the day changed during the test";
        EXPECT_EQ(csv, verb.out);
        // Two texts without any rows would be equal as well. This shows that the id with a line
        // break was reported, counted and quoted.
        EXPECT_NE(csv.find(",\"two\nlines\","), std::string::npos);
    }
}

}  // namespace
