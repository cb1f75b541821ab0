#include "publishing/event_statistics.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>

#include "publishing/feed_timing.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kLastDay = 2932896;  // 9999-12-31: four-digit years only

// Counts come from the database: a sum past the largest count stops there.
int64_t plus(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0); }

std::string day_text(int64_t day) { return utc_time_text(day * kDay).substr(0, 10); }

// The range's days by their text, as the database writes a count's day,
// each with its place.
std::map<std::string, size_t> day_places(const StatsRange &range) {
    std::map<std::string, size_t> places;
    for (int64_t day = range.first_day(); day <= range.last_day(); day++) places.emplace(day_text(day), places.size());
    return places;
}

// The counts of the days of places with a count above 0, in their order.
std::vector<EventCount> counts_of_days(const std::vector<EventCount> &counts,
                                       const std::map<std::string, size_t> &places) {
    std::vector<EventCount> kept;
    for (const EventCount &count : counts)
        if (count.count > 0 && places.count(count.day)) kept.push_back(count);
    return kept;
}

// Anyone may report any id: a spreadsheet would run a cell that begins so
// as a formula (=HYPERLINK(...)), so such a cell is text, behind a quote.
bool reads_as_formula(const std::string &text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

// A CSV field, quoted only when it must be.
std::string csv_field(const std::string &text) {
    const bool formula = reads_as_formula(text);
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

StatsRange stats_range(int64_t days, int64_t now) {
    const int64_t today = std::clamp<int64_t>(floor_div(now, kDay), 0, kLastDay);
    return {std::max<int64_t>(today - (std::clamp<int64_t>(days, 1, kMostStatsDays) - 1), 0), today};
}

std::vector<EventCount> stats_counts(Database &database, const std::string &application, const StatsRange &range) {
    return counts_of_days(database.event_counts(application, range.since()), day_places(range));
}

int64_t DayCounts::downloads() const { return plus(primary, backup); }

int64_t DayCounts::all_clicks() const {
    int64_t sum = plus(other_clicks, not_from_feed_clicks);
    for (int64_t count : clicks) sum = plus(sum, count);
    return sum;
}

int64_t DayCounts::all_refused_feeds() const {
    int64_t sum = 0;
    for (int64_t count : refused_feeds) sum = plus(sum, count);
    return sum;
}

StatsSeries stats_series(const std::vector<EventCount> &counts, const StatsRange &range, const FeedHintIds &feed_ids) {
    const std::map<std::string, size_t> places = day_places(range);
    const std::vector<EventCount> kept = counts_of_days(counts, places);
    StatsSeries series;
    series.days.resize(places.size());
    for (const auto &[day, place] : places) series.days[place].day = day;

    // The ids clicked in the range, the feed's and the others apart, each
    // the most clicked first, then by id.
    std::map<std::string, int64_t> clicked_hints, clicked_others;
    for (const EventCount &count : kept) {
        if (count.action != "hint") continue;
        int64_t &clicks = (feed_ids.count(count.hint_id) ? clicked_hints : clicked_others)[count.hint_id];
        clicks = plus(clicks, count.count);
    }
    const auto most_clicked = [](const std::map<std::string, int64_t> &clicked) {
        std::vector<IdClicks> ranked;
        for (const auto &[id, clicks] : clicked) ranked.push_back({id, clicks});
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const IdClicks &a, const IdClicks &b) { return a.clicks > b.clicks; });
        return ranked;
    };
    const std::vector<IdClicks> ranked = most_clicked(clicked_hints);
    series.not_from_feed = most_clicked(clicked_others);
    std::map<std::string, size_t> hint_places;
    for (size_t rank = 0; rank < ranked.size() && rank < kMostHintSeries; rank++)
        hint_places.emplace(ranked[rank].id, 0);
    for (auto &[id, place] : hint_places) {
        place = series.hint_ids.size();
        series.hint_ids.push_back(id);
    }
    series.other_hints = static_cast<int64_t>(ranked.size() - hint_places.size());

    for (DayCounts &day : series.days) day.clicks.assign(series.hint_ids.size(), 0);
    series.all_days.clicks.assign(series.hint_ids.size(), 0);
    for (const EventCount &count : kept)
        for (DayCounts *day : {&series.days[places.at(count.day)], &series.all_days}) {
            if (count.action == "primary") {
                day->primary = plus(day->primary, count.count);
            } else if (count.action == "backup") {
                day->backup = plus(day->backup, count.count);
            } else if (count.action == "hint") {
                const auto hint = hint_places.find(count.hint_id);
                int64_t *into = &day->not_from_feed_clicks;
                if (hint != hint_places.end()) {
                    into = &day->clicks[hint->second];
                } else if (feed_ids.count(count.hint_id)) {
                    into = &day->other_clicks;
                }
                *into = plus(*into, count.count);
            } else if (count.action == kUnverifiedAction) {
                if (const std::optional<size_t> reason = refused_feed_reason(count.hint_id))
                    day->refused_feeds[*reason] = plus(day->refused_feeds[*reason], count.count);
            }
        }
    return series;
}

std::string stats_csv(const std::vector<EventCount> &counts, const StatsRange &range) {
    std::string csv = "day,action,id,count\n";
    for (const EventCount &row : counts_of_days(counts, day_places(range)))
        csv += csv_field(row.day) + "," + csv_field(row.action) + "," + csv_field(row.hint_id) + "," +
               std::to_string(row.count) + "\n";
    return csv;
}
