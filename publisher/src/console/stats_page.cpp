#include "console/stats_page.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "console/html.h"
#include "console/page_frame.h"
#include "publishing/event_statistics.h"
#include "publishing/feed_timing.h"
#include "publishing/refused_feeds.h"

namespace {

// --- The charts: lines drawn in a viewBox that the browser scales to the
// page's width; the style sheet sizes the text for narrow screens.

constexpr double kWidth = 800, kLeft = 110, kRight = 50, kTop = 24, kPlotHeight = 240;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kLegendTop = kTop + kPlotHeight + 56, kLegendRow = 36;
constexpr double kMarkerRadius = 4.5;
// Closer than this, markers would cover each other: the dashes tell the lines apart.
constexpr double kLeastMarkerSpacing = 9;
// Beyond what any day holds: values above are drawn at the top.
constexpr int64_t kMostCharted = 1000000000000000;
constexpr size_t kMostLegendCodePoints = 40;
// Ids not from the feed listed one by one, the most clicked; the CSV has
// every one.
constexpr size_t kMostNotFromFeedRows = 20;

// A coordinate to a tenth of a unit.
std::string unit_text(double value) {
    // Built from integers, so no locale can put a comma for the point: 4.5 gives 45 tenths and
    // "4.5", 320 gives "320". Anything below 0 becomes 0, so a caller that needs a negative offset
    // writes the minus sign itself.
    const int64_t tenths = std::llround(std::max(value, 0.0) * 10);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10) text += "." + std::to_string(tenths % 10);
    return text;
}

// One of the lines, which style tells apart by colour, dash and marker
// shape, so that they differ for readers who do not tell the colours apart.
struct Line {
    std::string name;
    size_t style;  // kOtherStyle for the feed's hints drawn together, kNotFromFeedStyle for the other ids
    std::vector<int64_t> values;  // a value a day
};
constexpr size_t kOtherStyle = std::numeric_limits<size_t>::max();
constexpr size_t kNotFromFeedStyle = kOtherStyle - 1;

std::string style_classes(size_t style) {
    if (style == kOtherStyle) return "series colour-other dash-2";
    if (style == kNotFromFeedStyle) return "series colour-not-from-feed dash-1";
    return "series colour-" + std::to_string(style % 8) + " dash-" + std::to_string(style % 3);
}

std::string marker(size_t style, double x, double y) {
    const double r = kMarkerRadius;
    switch (style == kOtherStyle ? 0 : style == kNotFromFeedStyle ? 3 : style % 4) {
    case 0:  // a circle
        return "M" + unit_text(x - r) + " " + unit_text(y) + "a" + unit_text(r) + " " + unit_text(r) + " 0 1 0 " +
               unit_text(2 * r) + " 0a" + unit_text(r) + " " + unit_text(r) + " 0 1 0 -" + unit_text(2 * r) + " 0z";
    case 1:  // a square
        return "M" + unit_text(x - r) + " " + unit_text(y - r) + "h" + unit_text(2 * r) + "v" + unit_text(2 * r) +
               "h-" + unit_text(2 * r) + "z";
    case 2:  // a triangle
        return "M" + unit_text(x) + " " + unit_text(y - 1.2 * r) + "l" + unit_text(1.2 * r) + " " +
               unit_text(2.1 * r) + "h-" + unit_text(2.4 * r) + "z";
    default:  // a diamond
        return "M" + unit_text(x) + " " + unit_text(y - 1.3 * r) + "l" + unit_text(1.3 * r) + " " +
               unit_text(1.3 * r) + "l-" + unit_text(1.3 * r) + " " + unit_text(1.3 * r) + "l-" +
               unit_text(1.3 * r) + " -" + unit_text(1.3 * r) + "z";
    }
}

// The step of the value axis: 1, 2 or 5 times a power of ten, in at most
// four steps to most.
int64_t tick_step(int64_t most) {
    // Tries 1, 2, 5, 10, 20 and so on, and takes the first that reaches most in four steps,
    // rounding up. For 37 these need 37, 19, 8 and 4 steps, so the step is 10. line_chart caps
    // most at kMostCharted, which keeps the products far from overflow and ends the loop.
    for (int64_t power = 1;; power *= 10)
        for (int64_t times : {1, 2, 5})
            if ((most + times * power - 1) / (times * power) <= 4) return times * power;
}

std::string tick_text(int64_t value, int64_t step) {
    if (value == 0) return "0";
    // The unit follows the step, not the value, so that all labels of an axis share it. Every tick
    // is a multiple of the step, and from 1000 on the steps are whole thousands, so these
    // divisions lose nothing.
    if (step >= 1000000) return std::to_string(value / 1000000) + "M";
    if (step >= 1000) return std::to_string(value / 1000) + "k";
    return std::to_string(value);
}

// A legend's text, cut short at a whole character; the tables hold it whole.
std::string legend_text(const std::string &name) {
    size_t code_points = 0;
    for (size_t at = 0; at < name.size(); at++) {
        // A UTF-8 continuation byte (10xxxxxx) belongs to the character before it and is not
        // counted.
        if ((static_cast<unsigned char>(name[at]) & 0xc0) == 0x80) continue;
        // Stops at the first byte of the 40th character: 39 are kept and the ellipsis makes 40.
        // Only a name of up to 39 characters stays whole.
        if (++code_points == kMostLegendCodePoints) return name.substr(0, at) + "\xe2\x80\xa6";
    }
    return name;
}

void line_chart(Html &page, std::string_view id, const std::string &label, const std::vector<std::string> &days,
                const std::vector<Line> &lines, const std::string &empty_note) {
    const size_t n = days.size();
    // Each value is capped before it is compared, so one huge count cannot push the axis beyond
    // what tick_step can handle.
    int64_t most = 0;
    for (const Line &line : lines)
        for (int64_t value : line.values) most = std::max(most, std::min(value, kMostCharted));
    // At least 1, so that a chart without any events still gets an axis.
    const int64_t step = tick_step(std::max<int64_t>(most, 1));
    // The axis ends on a whole step, and on one step at least: 37 with step 10 gives 40, and 0
    // gives 1. So y never divides by 0.
    const int64_t top = std::max<int64_t>((most + step - 1) / step, 1) * step;
    // The first day lies on the left edge and the last on the right; a single day goes in the
    // middle, where n - 1 would divide by 0. Of 7 days the second is at 110 + 640 / 6, about
    // 216.7.
    const auto x = [&](size_t day) { return kLeft + (n < 2 ? kPlotWidth / 2 : kPlotWidth * day / (n - 1)); };
    const auto y = [&](int64_t value) {
        // SVG counts y downwards, so the height is taken off the base line: 30 under a top of 40
        // is 264 - 180 = 84. Values above top are drawn at top.
        return kTop + kPlotHeight - static_cast<double>(std::min(value, top)) * kPlotHeight / top;
    };
    // The drawing grows with its legend, a row for each line: two lines give 320 + 72 + 8 = 400.
    const double height = kLegendTop + lines.size() * kLegendRow + 8;

    page << "<svg id=\"";
    page.text(id) << "\" class=\"chart\" role=\"img\" aria-label=\"";
    page.text(label) << "\" viewBox=\"0 0 ";
    page.text(unit_text(kWidth)) << " ";
    page.text(unit_text(height)) << "\" width=\"100%\"><title>";
    page.text(label) << "</title><g class=\"grid\">";
    for (int64_t value = 0; value <= top; value += step) {
        page << "<line x1=\"";
        page.text(unit_text(kLeft)) << "\" x2=\"";
        page.text(unit_text(kLeft + kPlotWidth)) << "\" y1=\"";
        page.text(unit_text(y(value))) << "\" y2=\"";
        page.text(unit_text(y(value))) << "\"></line>";
    }
    page << "</g>";
    for (int64_t value = 0; value <= top; value += step) {
        page << "<text class=\"y-label\" x=\"";
        page.text(unit_text(kLeft - 10)) << "\" y=\"";
        page.text(unit_text(y(value))) << "\">";
        page.text(tick_text(value, step)) << "</text>";
    }
    // Every day of a week, else five days spread over the range.
    std::vector<size_t> labelled;
    // Adding 2 before dividing by 4 rounds to the nearest day, and the first and last are always
    // among the five: 30 days give places 0, 7, 15, 22 and 29. With no days there are no labels.
    for (size_t k = 0; n && k < std::min<size_t>(n, n <= 7 ? 7 : 5); k++)
        labelled.push_back(n <= 7 ? k : (k * (n - 1) + 2) / 4);
    for (size_t day : labelled) {
        page << "<line class=\"axis\" x1=\"";
        page.text(unit_text(x(day))) << "\" x2=\"";
        page.text(unit_text(x(day))) << "\" y1=\"";
        page.text(unit_text(kTop + kPlotHeight)) << "\" y2=\"";
        page.text(unit_text(kTop + kPlotHeight + 6)) << "\"></line><text class=\"x-label\" x=\"";
        page.text(unit_text(x(day))) << "\" y=\"";
        page.text(unit_text(kTop + kPlotHeight + 34)) << "\">";
        // Drops the year and its dash, leaving MM-DD; every text in days must have at least those
        // five characters.
        page.text(days[day].substr(5)) << "</text>";
    }
    page << "<line class=\"axis\" x1=\"";
    page.text(unit_text(kLeft)) << "\" x2=\"";
    page.text(unit_text(kLeft + kPlotWidth)) << "\" y1=\"";
    page.text(unit_text(kTop + kPlotHeight)) << "\" y2=\"";
    page.text(unit_text(kTop + kPlotHeight)) << "\"></line>";

    // Up to 72 days have markers: 30 days lie about 22 apart, 90 only about 7. A single day needs
    // its marker, as a polyline of one point has no stroke to show.
    const bool markers = n < 2 || kPlotWidth / (n - 1) >= kLeastMarkerSpacing;
    for (const Line &line : lines) {
        std::string points, marks;
        for (size_t day = 0; day < n && day < line.values.size(); day++) {
            points += (day ? " " : "") + unit_text(x(day)) + "," + unit_text(y(line.values[day]));
            if (markers) marks += marker(line.style, x(day), y(line.values[day]));
        }
        page << "<g class=\"";
        page.text(style_classes(line.style)) << "\"><polyline class=\"line\" points=\"";
        page.text(points) << "\"></polyline>";
        if (markers) {
            page << "<path class=\"marker\" d=\"";
            page.text(marks) << "\"></path>";
        }
        page << "</g>";
    }
    // All counts are 0 or there are none; the lines then lie flat on the base line and the note
    // stands in the middle of the plot.
    if (most == 0) {
        page << "<text class=\"note\" x=\"";
        page.text(unit_text(kLeft + kPlotWidth / 2)) << "\" y=\"";
        page.text(unit_text(kTop + kPlotHeight / 2)) << "\">";
        page.text(empty_note) << "</text>";
    }

    page << "<g class=\"legend\">";
    for (size_t row = 0; row < lines.size(); row++) {
        const double middle = kLegendTop + row * kLegendRow + kLegendRow / 2;
        page << "<g class=\"";
        page.text(style_classes(lines[row].style)) << "\"><title>";
        // The title holds the whole name, which browsers show on hover, since the label beside it
        // may be cut short.
        page.text(lines[row].name) << "</title><line class=\"line\" x1=\"20\" x2=\"64\" y1=\"";
        page.text(unit_text(middle)) << "\" y2=\"";
        page.text(unit_text(middle)) << "\"></line><path class=\"marker\" d=\"";
        // Drawn even when the chart leaves its markers out; the dash and colour still match the
        // line.
        page.text(marker(lines[row].style, 42, middle)) << "\"></path><text class=\"legend-label\" x=\"76\" y=\"";
        page.text(unit_text(middle)) << "\">";
        page.text(legend_text(lines[row].name)) << "</text></g>";
    }
    page << "</g></svg>";
}

void csv_link(Html &page, const Application &application, int days) {
    page << "<p>";
    page.link("/stats.csv", {{"name", application.name}, {"days", std::to_string(days)}}, "These numbers as CSV")
        << ": downloads, clicks and refused feeds, a line a day, action and id.</p>";
}

void downloads_section(Html &page, const Application &application, int asked_days, const StatsSeries &series,
                       const std::vector<std::string> &days, const std::string &range_text) {
    Line primary{"Primary", 0, {}}, backup{"Backup", 1, {}};
    for (const DayCounts &day : series.days) {
        primary.values.push_back(day.primary);
        backup.values.push_back(day.backup);
    }
    const DayCounts &all = series.all_days;
    page << "<section aria-labelledby=\"downloads\"><h2 id=\"downloads\">Downloads</h2><p>In these days, "
            "<strong id=\"downloads-total\">";
    page.number(all.downloads()) << "</strong> downloads: <span id=\"downloads-primary-total\">";
    page.number(all.primary) << "</span> from the primary address and <span id=\"downloads-backup-total\">";
    page.number(all.backup) << "</span> from the backup.</p>";
    line_chart(page, "downloads-chart",
               "Downloads per day " + range_text + ", primary and backup as two lines; the table below has the numbers.",
               days, {primary, backup}, "No downloads in these days.");
    page << "<table id=\"downloads-table\" class=\"numbers\"><caption>Downloads per UTC day</caption><thead><tr>"
            "<th scope=\"col\">Day (UTC)</th><th scope=\"col\">Primary</th><th scope=\"col\">Backup</th>"
            "<th scope=\"col\">Downloads</th></tr></thead><tbody>";
    for (const DayCounts &day : series.days) {
        page << "<tr><th scope=\"row\">";
        page.text(day.day) << "</th><td>";
        page.number(day.primary) << "</td><td>";
        page.number(day.backup) << "</td><td>";
        page.number(day.downloads()) << "</td></tr>";
    }
    page << "</tbody><tfoot><tr><th scope=\"row\">All days</th><td>";
    page.number(all.primary) << "</td><td>";
    page.number(all.backup) << "</td><td>";
    page.number(all.downloads()) << "</td></tr></tfoot></table>";
    csv_link(page, application, asked_days);
    page << "</section>";
}

// The ids clicked that the feed never served (a host's default hints, or
// whatever anyone reported) as text, the most clicked first: no report
// takes a line of the chart from the feed's hints.
void not_from_feed_table(Html &page, const StatsSeries &series) {
    page << "<table id=\"not-from-feed-table\" class=\"numbers\"><caption>Clicks on ids the feed never served, "
            "the most clicked first</caption><thead><tr><th scope=\"col\">Id</th><th scope=\"col\">Clicks</th>"
            "</tr></thead><tbody>";
    const std::vector<IdClicks> &ids = series.not_from_feed;
    int64_t rest = 0;
    for (size_t row = 0; row < ids.size(); row++) {
        if (row >= kMostNotFromFeedRows) {
            if (__builtin_add_overflow(rest, ids[row].clicks, &rest)) rest = std::numeric_limits<int64_t>::max();
            continue;
        }
        page << "<tr><th scope=\"row\" class=\"id\">";
        page.text(ids[row].id) << "</th><td>";
        page.number(ids[row].clicks) << "</td></tr>";
    }
    if (ids.size() > kMostNotFromFeedRows) {
        page << "<tr><th scope=\"row\">";
        page.number(static_cast<int64_t>(ids.size() - kMostNotFromFeedRows)) << " more ids, in the CSV</th><td>";
        page.number(rest) << "</td></tr>";
    }
    page << "</tbody><tfoot><tr><th scope=\"row\">All of them</th><td>";
    page.number(series.all_days.not_from_feed_clicks) << "</td></tr></tfoot></table>";
}

// A line of the clicks' chart and table, and the count of a day it shows.
struct ClickLine {
    Line line;
    std::function<int64_t(const DayCounts &day)> clicks;
};

// A line for each of the feed's hints drawn apart, then one for the rest
// of them and one for the ids not from the feed, when there are.
std::vector<ClickLine> click_lines(const StatsSeries &series) {
    std::vector<ClickLine> lines;
    for (size_t hint = 0; hint < series.hint_ids.size(); hint++)
        lines.push_back({{series.hint_ids[hint], hint, {}}, [hint](const DayCounts &day) { return day.clicks[hint]; }});
    if (series.other_hints > 0)
        lines.push_back({{"Other hints (" + std::to_string(series.other_hints) + ")", kOtherStyle, {}},
                         [](const DayCounts &day) { return day.other_clicks; }});
    const size_t ids = series.not_from_feed.size();
    if (ids > 0)
        lines.push_back({{"Not from the feed (" + std::to_string(ids) + (ids == 1 ? " id)" : " ids)"),
                          kNotFromFeedStyle, {}},
                         [](const DayCounts &day) { return day.not_from_feed_clicks; }});
    for (ClickLine &line : lines)
        for (const DayCounts &day : series.days) line.line.values.push_back(line.clicks(day));
    return lines;
}

void clicks_section(Html &page, const Application &application, int asked_days, const StatsSeries &series,
                    const std::vector<std::string> &days, const std::string &range_text) {
    const std::vector<ClickLine> lines = click_lines(series);
    std::vector<Line> drawn;
    for (const ClickLine &line : lines) drawn.push_back(line.line);
    const int64_t total = series.all_days.all_clicks();
    const size_t hints = series.hint_ids.size() + static_cast<size_t>(series.other_hints);
    const size_t others = series.not_from_feed.size();
    page << "<section aria-labelledby=\"clicks\"><h2 id=\"clicks\">Clicks</h2><p>In these days, "
            "<strong id=\"clicks-total\">";
    page.number(total) << "</strong> clicks, on ";
    page.number(static_cast<int64_t>(hints)) << (hints == 1 ? Markup(" hint") : Markup(" hints")) << " of the feed";
    if (others > 0) {
        page << " and <span id=\"clicks-not-from-feed-total\">";
        page.number(series.all_days.not_from_feed_clicks) << "</span> on ";
        page.number(static_cast<int64_t>(others)) << (others == 1 ? Markup(" id") : Markup(" ids"))
                                                  << " the feed never served: a host's own default hints, or "
                                                     "reports that anyone may send";
    }
    page << ".";
    if (series.other_hints > 0) {
        page << " The ";
        page.number(static_cast<int64_t>(kMostHintSeries)) << " hints clicked most have a line each, the other ";
        page.number(series.other_hints) << " one together.";
    }
    page << "</p>";
    line_chart(page, "clicks-chart",
               "Clicks per day " + range_text + ", a line for each hint of the feed (" + std::to_string(hints) +
                   " clicked)" + (others > 0 ? ", one for the ids not from the feed" : "") +
                   "; the table below has the numbers.",
               days, drawn, "No clicks in these days.");
    page << "<table id=\"clicks-table\" class=\"numbers\"><caption>Clicks per UTC day, by hint id</caption><thead>"
            "<tr><th scope=\"col\">Day (UTC)</th>";
    for (const Line &line : drawn) {
        page << "<th scope=\"col\">";
        page.text(line.name) << "</th>";
    }
    page << "<th scope=\"col\">Clicks</th></tr></thead><tbody>";
    for (size_t day = 0; day < series.days.size(); day++) {
        page << "<tr><th scope=\"row\">";
        page.text(series.days[day].day) << "</th>";
        for (const Line &line : drawn) {
            page << "<td>";
            page.number(line.values[day]) << "</td>";
        }
        page << "<td>";
        page.number(series.days[day].all_clicks()) << "</td></tr>";
    }
    page << "</tbody><tfoot><tr><th scope=\"row\">All days</th>";
    for (const ClickLine &line : lines) {
        page << "<td>";
        page.number(line.clicks(series.all_days)) << "</td>";
    }
    page << "<td>";
    page.number(total) << "</td></tr></tfoot></table>";
    if (others > 0) not_from_feed_table(page, series);
    csv_link(page, application, asked_days);
    page << "</section>";
}

// Feeds that hosts checking signatures fetched and refused: only the days
// that had any, since most publishers see none.
void refused_feeds_section(Html &page, const StatsSeries &series) {
    const DayCounts &all = series.all_days;
    page << "<section aria-labelledby=\"refused-feeds\"><h2 id=\"refused-feeds\">Refused feeds</h2><p>";
    if (all.all_refused_feeds() == 0) {
        page << "No host refused a feed in these days.</p></section>";
        return;
    }
    page << "In these days, hosts that check the feed's signature refused <strong id=\"refused-feeds-total\">";
    page.number(all.all_refused_feeds()) << "</strong> feeds they fetched: unsigned, a signature line that does not "
                                            "read, a signature none of their keys verifies, or a feed signed earlier "
                                            "than one they hold.</p><table id=\"refused-feeds-table\" "
                                            "class=\"numbers\"><caption>Refused feeds per UTC day, by reason"
                                            "</caption><thead><tr><th scope=\"col\">Day (UTC)</th>";
    for (const std::string_view reason : kRefusedFeedReasons) {
        page << "<th scope=\"col\">";
        page.text(reason) << "</th>";
    }
    page << "<th scope=\"col\">Refused</th></tr></thead><tbody>";
    const auto cells = [&page](const DayCounts &day) {
        for (const int64_t count : day.refused_feeds) {
            page << "<td>";
            page.number(count) << "</td>";
        }
        page << "<td>";
        page.number(day.all_refused_feeds()) << "</td></tr>";
    };
    for (const DayCounts &day : series.days) {
        if (day.all_refused_feeds() == 0) continue;
        page << "<tr><th scope=\"row\">";
        page.text(day.day) << "</th>";
        cells(day);
    }
    page << "</tbody><tfoot><tr><th scope=\"row\">All days</th>";
    cells(all);
    page << "</tfoot></table></section>";
}

}  // namespace

int stats_days(const std::string &given) {
    for (int days : kStatsDayChoices)
        if (given == std::to_string(days)) return days;
    return kDefaultStatsDays;
}

std::string stats_page(const PageFrame &frame, const Application &application, const std::vector<EventCount> &counts,
                       const FeedHintIds &feed_ids, int days, int64_t now) {
    const StatsSeries series = stats_series(counts, stats_range(days, now), feed_ids);
    // Fewer than days when the window reaches 1970-01-01; the form and the
    // CSV link ask for days, which is the same window.
    const int shown = static_cast<int>(series.days.size());
    std::vector<std::string> day_texts;
    for (const DayCounts &day : series.days) day_texts.push_back(day.day);
    const std::string range_text = "from " + day_texts.front() + " to " + day_texts.back() + " (UTC)";

    Html page;
    begin_page(page, frame);
    page << "<p>Statistics are kept in UTC: a report counts on the UTC day it arrived. These are the ";
    page.number(shown) << " days from ";
    page.text(day_texts.front()) << " to ";
    page.text(day_texts.back()) << ", today by the publisher's clock (";
    page.text(utc_time_text(now)) << ").</p><form method=\"get\" action=\"/stats\">";
    page.hidden("name", application.name) << "<p><label for=\"stats-days\">Days to show, up to today</label>"
                                   "<select id=\"stats-days\" name=\"days\">";
    bool chosen = false;
    for (int choice : kStatsDayChoices) chosen = chosen || choice == days;
    if (!chosen) {
        page << "<option value=\"";
        page.number(days) << "\" selected>";
        page.number(days) << " days</option>";
    }
    for (int choice : kStatsDayChoices) {
        page << "<option value=\"";
        page.number(choice) << (choice == days ? Markup("\" selected>") : Markup("\">"));
        page.number(choice) << " days</option>";
    }
    page << "</select> <button type=\"submit\">Show</button></p></form>";
    downloads_section(page, application, days, series, day_texts, range_text);
    clicks_section(page, application, days, series, day_texts, range_text);
    refused_feeds_section(page, series);
    page << "<p>";
    page.link("/app", {{"name", application.name}}, "Back to the hints of " + application.name) << "</p>";
    return end_page(page);
}
