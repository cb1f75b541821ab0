// The console's statistics page: the days a query asks for, the page's
// numbers and totals, and hostile hint ids shown as text.
#include <gtest/gtest.h>

#include "console/stats_page.h"
#include "publishing/event_statistics.h"

namespace {

// Half a day past midnight: 1710072000 / 86400 is 19792.5, so the current day is 19792 and a range
// must round down to it.
constexpr int64_t kNow = 1710072000;  // 2024-03-10 12:00 UTC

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

// Every id of counts, as if the feed had served them all.
FeedHintIds ids_of(const std::vector<EventCount> &counts) {
    FeedHintIds ids;
    for (const EventCount &count : counts) ids.insert(count.hint_id);
    return ids;
}

// Of a feed of many hints, past the most clicked they are one line, and
// the totals still hold them all.
TEST(ConsoleStats, DrawsTheHintsClickedLeastAsOne) {
    std::vector<EventCount> counts;
    int64_t all = 0;
    for (int hint = 0; hint < static_cast<int>(kMostHintSeries) + 2; hint++) {
        const std::string id = "h" + std::string(hint < 10 ? "0" : "") + std::to_string(hint);
        counts.push_back({"2024-03-10", "hint", id, hint + 1});
        all += hint + 1;
    }
    counts.push_back({"2024-03-10", "hint", "a", 3});  // as many as h02, the last kept: the id decides
    const std::string page = stats_page(kFrame, kApplication, counts, ids_of(counts), 7, kNow);
    EXPECT_EQ(text_of(page, "clicks-total"), std::to_string(all + 3));
    EXPECT_NE(element(page, "clicks-table", "</thead>").find("<th scope=\"col\">Other hints (3)</th>"),
              std::string::npos);
    EXPECT_EQ(element(page, "clicks-table", "</table>").find("h02"), std::string::npos);
}

// Feeds hosts refused are a table of their own, of the days that had any,
// and never a line of the clicks; without any, one sentence says so.
TEST(ConsoleStats, RefusedFeedsAreATableOfTheirOwn) {
    const std::vector<EventCount> counts = {{"2024-03-08", "unverified", "badsignature", 3},
                                            {"2024-03-10", "unverified", "replayed", 2},
                                            {"2024-03-10", "hint", "spring", 1}};
    const std::string page = stats_page(kFrame, kApplication, counts, {"spring"}, 7, kNow);
    EXPECT_EQ(text_of(page, "refused-feeds-total"), "5");
    EXPECT_EQ(text_of(page, "clicks-total"), "1");
    const std::string table = element(page, "refused-feeds-table", "</table>");
    EXPECT_NE(table.find("<th scope=\"col\">unsigned</th><th scope=\"col\">malformed</th><th scope=\"col\">"
                         "badsignature</th><th scope=\"col\">replayed</th>"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("2024-03-08</th><td>0</td><td>0</td><td>3</td><td>0</td><td>3</td>"), std::string::npos)
        << table;
    EXPECT_NE(table.find("2024-03-10</th><td>0</td><td>0</td><td>0</td><td>2</td><td>2</td>"), std::string::npos)
        << table;
    EXPECT_EQ(table.find("2024-03-09"), std::string::npos) << table;
    EXPECT_NE(table.find("All days</th><td>0</td><td>0</td><td>3</td><td>2</td><td>5</td>"), std::string::npos)
        << table;
    EXPECT_EQ(element(page, "clicks-table", "</table>").find("badsignature"), std::string::npos);

    const std::string quiet = stats_page(kFrame, kApplication, {{"2024-03-10", "hint", "spring", 1}}, {"spring"}, 7,
                                         kNow);
    EXPECT_EQ(quiet.find("refused-feeds-table"), std::string::npos);
    EXPECT_NE(quiet.find("No host refused a feed in these days."), std::string::npos);
}

// Clicks of ids the feed never served (a host's default hints, or made up)
// are one line beside the feed's hints however many and however clicked,
// with a table of those ids, the most clicked first; the totals hold them.
TEST(ConsoleStats, DrawsTheIdsNotFromTheFeedAsOneLineWithATable) {
    std::vector<EventCount> counts = {
        {"2024-03-09", "hint", "spring", 2},
        {"2024-03-10", "hint", "spring", 1},
        {"2024-03-10", "hint", "autumn", 5},
        {"2024-03-09", "hint", "welcome", 4},
        {"2024-03-10", "hint", "=HYPERLINK(\"evil\")", 50},
    };
    for (int i = 0; i < 25; i++)
        counts.push_back({"2024-03-10", "hint", "junk" + std::string(i < 10 ? "0" : "") + std::to_string(i), 1});
    const std::string page = stats_page(kFrame, kApplication, counts, {"spring", "autumn", "gone"}, 7, kNow);
    const std::string chart = element(page, "clicks-chart", "</svg>");
    const std::string legend = chart.substr(chart.find("<g class=\"legend\">"));
    const std::string clicks = element(page, "clicks-table", "</table>");
    const std::string apart = element(page, "not-from-feed-table", "</table>");
    EXPECT_EQ(occurrences(chart, "<polyline"), 3u);
    EXPECT_EQ(occurrences(legend, "</text>"), 3u);
    const struct {
        const std::string &part;
        std::string holds;
    } pieces[] = {
        {legend, ">autumn</text>"},
        {legend, ">spring</text>"},
        {legend, "<g class=\"series colour-not-from-feed dash-1\"><title>Not from the feed (27 ids)</title>"},
        {chart, "aria-label=\"Clicks per day from 2024-03-04 to 2024-03-10 (UTC), a line for each hint of the feed "
                "(2 clicked), one for the ids not from the feed;"},
        {clicks, "<th scope=\"col\">autumn</th><th scope=\"col\">spring</th><th scope=\"col\">Not from the feed "
                 "(27 ids)</th><th scope=\"col\">Clicks</th>"},
        {clicks, "<tr><th scope=\"row\">2024-03-08</th><td>0</td><td>0</td><td>0</td><td>0</td></tr>"},
        {clicks, "<tr><th scope=\"row\">2024-03-09</th><td>0</td><td>2</td><td>4</td><td>6</td></tr>"},
        {clicks, "<tr><th scope=\"row\">2024-03-10</th><td>5</td><td>1</td><td>75</td><td>81</td></tr>"},
        {clicks, "<tfoot><tr><th scope=\"row\">All days</th><td>5</td><td>3</td><td>79</td><td>87</td></tr>"},
        {apart, "<tbody><tr><th scope=\"row\" class=\"id\">=HYPERLINK(&quot;evil&quot;)</th><td>50</td></tr>"
                "<tr><th scope=\"row\" class=\"id\">welcome</th><td>4</td></tr>"
                "<tr><th scope=\"row\" class=\"id\">junk00</th><td>1</td></tr>"},
        {apart, "<tr><th scope=\"row\" class=\"id\">junk17</th><td>1</td></tr>"
                "<tr><th scope=\"row\">7 more ids, in the CSV</th><td>7</td></tr></tbody>"},
        {apart, "<tfoot><tr><th scope=\"row\">All of them</th><td>79</td></tr></tfoot>"},
    };
    for (const auto &piece : pieces) EXPECT_NE(piece.part.find(piece.holds), std::string::npos) << piece.holds;
    for (const char *never : {"welcome", "junk", "HYPERLINK", "Other hints"})
        EXPECT_EQ(chart.find(never), std::string::npos) << never;
    EXPECT_EQ(apart.find("junk18"), std::string::npos);
    EXPECT_EQ(text_of(page, "clicks-total"), "87");
    EXPECT_EQ(text_of(page, "clicks-not-from-feed-total"), "79");

    // Without such clicks there is neither the line nor its table.
    const std::string feed_only = stats_page(kFrame, kApplication, {counts.begin(), counts.begin() + 3},
                                             {"spring", "autumn"}, 7, kNow);
    for (const char *never : {"Not from the feed", "not-from-feed"})
        EXPECT_EQ(feed_only.find(never), std::string::npos) << never;
}

TEST(ConsoleStats, QueriesAskForTheDaysOffered) {
    const struct {
        std::string given;
        int days;
    } asked[] = {{"7", 7}, {"30", 30}, {"90", 90}, {"365", 365}, {"14", kDefaultStatsDays},
                 {"", kDefaultStatsDays}, {"007", kDefaultStatsDays}, {"7 ", kDefaultStatsDays},
                 {"-7", kDefaultStatsDays}, {"366", kDefaultStatsDays}};
    for (const auto &c : asked) EXPECT_EQ(stats_days(c.given), c.days) << '"' << c.given << '"';
}

TEST(ConsoleStats, PageCarriesTheNumbersAndTotals) {
    const std::vector<EventCount> counts = {
        {"2024-03-03", "primary", "0", 50},  // the day before the range
        {"2024-03-09", "backup", "0", 1},   {"2024-03-09", "hint", "spring", 2},
        {"2024-03-09", "primary", "0", 3},  {"2024-03-10", "hint", "autumn", 5},
        {"2024-03-10", "hint", "spring", 1}, {"2024-03-10", "primary", "0", 4},
    };
    const std::string page = stats_page(kFrame, kApplication, counts, {"spring", "autumn"}, 7, kNow);
    const struct {
        const char *id;
        const char *text;
    } totals[] = {{"downloads-total", "8"}, {"downloads-primary-total", "7"}, {"downloads-backup-total", "1"},
                  {"clicks-total", "8"}};
    for (const auto &total : totals) EXPECT_EQ(text_of(page, total.id), total.text) << total.id;

    const std::string downloads = element(page, "downloads-table", "</table>");
    const std::string clicks = element(page, "clicks-table", "</table>");
    const struct {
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
    EXPECT_EQ(occurrences(downloads, "<tr><th scope=\"row\">"), 7u + 1);
    EXPECT_EQ(occurrences(clicks, "<tr><th scope=\"row\">"), 7u + 1);
    EXPECT_EQ(occurrences(page, "href=\"/stats.csv?"), 2u);
    // The page's policy allows the console's own style sheet and script
    // alone, and nothing from elsewhere.
    for (const char *never : {" style=", "<style", "http:", "https:", "javascript:"})
        EXPECT_EQ(page.find(never), std::string::npos) << never;
    EXPECT_EQ(occurrences(page, "<script"), 1u);
    EXPECT_EQ(occurrences(page, " src="), 1u);
    EXPECT_NE(page.find("<script src=\"/console.js\" defer></script>"), std::string::npos);

    // A range the form does not offer is still shown, and chosen in it.
    const std::string fortnight = stats_page(kFrame, kApplication, counts, {"spring", "autumn"}, 14, kNow);
    EXPECT_NE(fortnight.find("<option value=\"14\" selected>"), std::string::npos);
    EXPECT_EQ(occurrences(element(fortnight, "downloads-table", "</table>"), "<th scope=\"row\">"), 14u + 1);
    EXPECT_EQ(text_of(fortnight, "downloads-total"), "58");
    // Longer than a year, every day of the window, as stats counts them.
    const std::string long_range = stats_page(kFrame, kApplication, {}, {}, 400, kNow);
    const std::string long_table = element(long_range, "clicks-table", "</table>");
    EXPECT_EQ(occurrences(long_table, "<th scope=\"row\">"), 400u + 1);
    EXPECT_NE(long_table.find("<tbody><tr><th scope=\"row\">2023-02-05</th>"), std::string::npos);
    EXPECT_EQ(text_of(long_range, "clicks-total"), "0");
    EXPECT_NE(long_range.find("No clicks in these days."), std::string::npos);
    // A window cut short at 1970-01-01 is asked for again with the days
    // chosen, not with the days it holds.
    const std::string first_days = stats_page(kFrame, kApplication, {}, {}, 90, 40 * 86400);
    EXPECT_NE(first_days.find("These are the 41 days from 1970-01-01 to 1970-02-10"), std::string::npos);
    EXPECT_NE(first_days.find("<option value=\"90\" selected>"), std::string::npos);
    EXPECT_EQ(first_days.find("<option value=\"41\""), std::string::npos);
    EXPECT_EQ(occurrences(first_days, "href=\"/stats.csv?name=C%2B%2B%20Tool&amp;days=90\""), 2u);
}

TEST(ConsoleStats, HostileHintIdsAreText) {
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
    // As the feed's hints, in the chart's legend and the table's heads; as
    // ids the feed never served, in the table of those.
    const std::string page = stats_page(kFrame, kApplication, counts, ids_of(counts), 7, kNow);
    const std::string unserved = stats_page(kFrame, kApplication, counts, {}, 7, kNow);
    const std::string chart = element(page, "clicks-chart", "</svg>");
    const std::string legend = chart.substr(chart.find("<g class=\"legend\">"));
    const std::string table = element(page, "clicks-table", "</table>");
    const std::string apart = element(unserved, "not-from-feed-table", "</table>");
    for (const auto &c : cases) {
        EXPECT_NE(legend.find("\">" + c.shown + "</text>"), std::string::npos) << c.id;
        EXPECT_NE(table.find("<th scope=\"col\">" + c.shown + "</th>"), std::string::npos) << c.id;
        EXPECT_NE(apart.find("<th scope=\"row\" class=\"id\">" + c.shown + "</th>"), std::string::npos) << c.id;
        for (const std::string &shown : {page, unserved}) EXPECT_EQ(shown.find(c.id), std::string::npos) << c.id;
    }
    for (const std::string &shown : {page, unserved}) {
        EXPECT_EQ(occurrences(shown, "<svg"), 2u);
        EXPECT_EQ(occurrences(shown, "</svg>"), 2u);
    }

    // A long id is cut short in the legend at a whole character, and kept
    // whole in the table.
    std::string long_id;
    for (int i = 0; i < 50; i++) long_id += "\xc3\xa9";
    const std::string long_page =
        stats_page(kFrame, kApplication, {{"2024-03-10", "hint", long_id, 1}}, {long_id}, 7, kNow);
    EXPECT_NE(long_page.find(">" + long_id.substr(0, 39 * 2) + "\xe2\x80\xa6</text>"), std::string::npos);
    EXPECT_NE(element(long_page, "clicks-table", "</table>").find(">" + long_id + "</th>"), std::string::npos);
}

}  // namespace
