#include "console/hint_timeline.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "console/hint_status.h"
#include "publishing/feed_timing.h"

namespace {

constexpr int64_t kDay = 24 * 60 * 60;
// In CSS pixels: the drawing takes the page's width, and its text keeps its
// size on any screen instead of shrinking with it.
constexpr int64_t kAxisHeight = 40, kLabelBaseline = 13, kBarTop = 18, kBarHeight = 14, kBarRow = 38,
                  kNoteRow = 16;
// Across, in percent of the width: a margin at each edge, and the least
// width of a bar.
constexpr double kLeftEdge = 0.5, kRightEdge = 99.5, kLeastBar = 0.6;
// Month labels at least this many pixels apart, on a desktop's drawing and
// on a phone's; a label needs this many pixels to the right edge.
constexpr double kLabelSpacing = 72, kDesktopWidth = 880, kPhoneWidth = 340, kLabelWidth = 64;

// A position across, in percent to a tenth.
std::string percent(double value) {
    const int64_t tenths = std::llround(std::clamp(value, 0.0, 100.0) * 10);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10) text += "." + std::to_string(tenths % 10);
    return text + "%";
}

// The span the drawing covers: from a week back to two months on, wider
// for a date up to a year off; a date beyond leaves the span as it is and is
// drawn at the edge with its text.
struct Window {
    int64_t first, last;

    double at(int64_t time) const {
        const double share = static_cast<double>(std::clamp(time, first, last) - first) /
                             static_cast<double>(last - first);
        return kLeftEdge + share * (kRightEdge - kLeftEdge);
    }
};

struct Bar {
    const StoredHint *hint;
    HintStatus status;
    std::string before_note, after_note;  // the dates past the left and right edges; empty when none
};

// The day a time falls on at UTC, as a date past an edge says it.
std::string utc_day_text(int64_t time) { return utc_time_text(time).substr(0, 10); }

// Until when its bar goes, as its text says it: the end as given, or for
// a copy served to take it off hosts, when the last of them drops it.
std::string until_text(const StoredHint &hint, const HintStatus &status) {
    return status.ended_copy_end.empty() ? hint.end : "hosts drop it by " + utc_day_text(status.shown_until);
}

Bar bar_of(const StoredHint &hint, const HintStatus &status, const Window &window) {
    Bar bar{&hint, status, "", ""};
    if (status.state == HintState::Invalid) return bar;
    const bool before = status.shown_until < window.first;                 // all of it before the drawing
    const bool after = status.start && status.start->first > window.last;  // all of it after
    if (status.start && status.start->first < window.first)
        bar.before_note = "\xe2\x86\x90 from " + hint.start + (before ? " to " + until_text(hint, status) : "");
    else if (before)
        bar.before_note = "\xe2\x86\x90 to " + until_text(hint, status);
    if (status.shown_until != INT64_MAX && status.shown_until > window.last)
        bar.after_note = (after ? "from " + hint.start + " " : "") + "to " + until_text(hint, status) + " \xe2\x86\x92";
    else if (after)
        bar.after_note = "from " + hint.start + " \xe2\x86\x92";
    return bar;
}

// What a row says below the bar of a hint being taken off hosts, or no
// longer served; empty for others.
std::string row_note(const Bar &bar) {
    if (bar.status.state == HintState::Ended) return "ended, no host holds it";
    if (bar.status.ended_copy_end.empty()) return "";
    return std::string(bar.hint->ended ? "ended" : "end moved earlier") + "; hosts drop it by " +
           utc_time_text(bar.status.shown_until);
}

// A row's lines below its bar: what its row note says, then the dates
// past an edge, each on a line of its own to fit a phone's width.
int64_t row_height(const Bar &bar) {
    return kBarRow + (row_note(bar).empty() ? 0 : kNoteRow) +
           (bar.before_note.empty() && bar.after_note.empty() ? 0 : kNoteRow);
}

// A mark at the start of each month; labels far enough apart for a
// desktop, and those a phone has no room for in class "minor", which the
// style sheet hides on a narrow screen.
void month_marks(Html &page, const Window &window, int64_t height) {
    const double month_share =
        (kRightEdge - kLeftEdge) / 100 * 30 * kDay / static_cast<double>(window.last - window.first);
    // Every how many months a label goes, for it to keep its spacing at width pixels.
    const auto step_at = [&](double width, int least) {
        const int step = std::max(1, static_cast<int>(std::ceil(kLabelSpacing / (width * month_share * least))));
        return least * step;
    };
    const int desktop_step = step_at(kDesktopWidth, 1);
    const int phone_step = step_at(kPhoneWidth, desktop_step);
    struct tm parts {};
    const time_t start = static_cast<time_t>(window.first);
    gmtime_r(&start, &parts);
    parts.tm_mday = 1;
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    int shown = 0;
    for (int month = 0; month < 30; month++, parts.tm_mon++) {
        struct tm copy = parts;
        const int64_t at = static_cast<int64_t>(timegm(&copy));
        if (at > window.last) break;
        if (at < window.first) continue;
        const double x = window.at(at);
        page << "<line class=\"grid\" x1=\"";
        page.text(percent(x)) << "\" x2=\"";
        page.text(percent(x)) << "\" y1=\"18\" y2=\"";
        page.number(height) << "\"/>";
        const int index = shown++;
        if (index % desktop_step != 0 || x / 100 * kDesktopWidth + kLabelWidth > kDesktopWidth) continue;
        const bool minor = index % phone_step != 0 || x / 100 * kPhoneWidth + kLabelWidth > kPhoneWidth;
        char label[16];
        strftime(label, sizeof label, "%b %Y", &copy);
        page << "<text class=\"x-label" << (minor ? Markup(" minor") : Markup("")) << "\" x=\"";
        page.text(percent(x)) << "\" dx=\"3\" y=\"14\">";
        page.text(label) << "</text>";
    }
}

// A text of a row, at x percent across and y pixels down.
void row_text(Html &page, Markup classes, double x, int64_t y, const std::string &text) {
    page << "<text class=\"" << classes << "\" x=\"";
    page.text(percent(x)) << "\" y=\"";
    page.number(y) << "\">";
    page.text(text) << "</text>";
}

// The rows of the drawing in two layers, the bars and the now mark below
// the texts so that every text stays readable: each hint's id above its
// bar, and below it what its row note says and the dates past an edge.
enum class Layer { Bars, Texts };

void bar_rows(Html &page, const std::vector<Bar> &bars, const Window &window, bool draft, Layer layer) {
    int64_t y = kAxisHeight;
    for (const Bar &bar : bars) {
        const std::string &id = bar.hint->id;
        const std::string note = row_note(bar);
        const bool invalid = bar.status.state == HintState::Invalid;
        if (layer == Layer::Texts) {
            row_text(page, "row-label", kLeftEdge, y + kLabelBaseline,
                      id.size() > 20 ? id.substr(0, 19) + "\xe2\x80\xa6" : id);
            if (invalid)
                row_text(page, "note", kLeftEdge, y + kBarTop + kBarHeight - 2,
                         "invalid date: the library refuses this hint");
            int64_t note_y = y + kBarTop + kBarHeight + kLabelBaseline;
            if (!note.empty()) {
                row_text(page, "row-note", kLeftEdge, note_y, note);
                note_y += kNoteRow;
            }
            if (!bar.before_note.empty()) row_text(page, "edge-note", kLeftEdge, note_y, bar.before_note);
            if (!bar.after_note.empty()) row_text(page, "edge-note at-end", kRightEdge, note_y, bar.after_note);
        } else if (!invalid) {
            double from = bar.status.start ? window.at(bar.status.start->first) : kLeftEdge;
            double to = window.at(bar.status.shown_until);
            if (to - from < kLeastBar) {
                // All of it past one edge, or a short span: a mark that can be seen.
                from = std::min(from, kRightEdge - kLeastBar);
                to = from + kLeastBar;
            }
            page << "<rect class=\"bar state-";
            page.text(hint_state_name(bar.status.state)) << (draft ? Markup(" draft") : Markup("")) << "\" x=\"";
            page.text(percent(from)) << "\" y=\"";
            page.number(y + kBarTop) << "\" width=\"";
            page.text(percent(to - from)) << "\" height=\"";
            page.number(kBarHeight) << "\"><title>";
            page.text(id + ": " + bar.hint->start + " to " + bar.hint->end + ", " +
                      hint_state_name(bar.status.state) + (note.empty() ? "" : "; " + note) +
                      (bar.status.ended_copy_end.empty() ? ""
                                                         : " (served as ended to " + bar.status.ended_copy_end + ")"))
                << "</title></rect>";
        }
        y += row_height(bar);
    }
}

// A bar's colour as the legend shows it.
void swatch(Html &page, Markup classes) {
    page << "<svg class=\"swatch\" width=\"28\" height=\"14\" aria-hidden=\"true\"><rect class=\"" << classes
         << "\" x=\"1\" y=\"2\" width=\"26\" height=\"10\"/></svg>";
}

// What the bars' looks and colours mean: those of the states drawn.
void legend(Html &page, Markup id, const std::vector<Bar> &bars, bool draft) {
    page << "<ul class=\"timeline-legend\" id=\"" << id << "-legend\" aria-label=\"What the time line shows\"><li>";
    if (draft) {
        swatch(page, "bar state-live draft");
        page << "Outlined bars: the draft, which no host sees until it is published</li>";
    } else {
        swatch(page, "bar state-live");
        page << "Solid bars: what the feed serves now</li>";
    }
    static constexpr struct {
        HintState state;
        Markup served, drafted;
    } kStates[] = {
        {HintState::Scheduled, "bar state-scheduled", "bar state-scheduled draft"},
        {HintState::Starting, "bar state-starting", "bar state-starting draft"},
        {HintState::Live, "bar state-live", "bar state-live draft"},
        {HintState::Ending, "bar state-ending", "bar state-ending draft"},
        {HintState::Ended, "bar state-ended", "bar state-ended draft"},
    };
    for (const auto &shown : kStates) {
        if (std::none_of(bars.begin(), bars.end(), [&](const Bar &bar) { return bar.status.state == shown.state; }))
            continue;
        page << "<li>";
        swatch(page, draft ? shown.drafted : shown.served);
        page.text(hint_state_name(shown.state)) << ": ";
        page.text(hint_state_meaning(shown.state)) << "</li>";
    }
    page << "<li><svg class=\"swatch\" width=\"28\" height=\"14\" aria-hidden=\"true\"><line class=\"now\" x1=\"14\" "
            "x2=\"14\" y1=\"0\" y2=\"14\"/></svg>now, by the publisher's UTC clock</li>"
            "<li>A bar at an edge goes on past it; an arrow's date says to or from when</li></ul>";
}

}  // namespace

void hint_timeline(Html &page, Markup id, const std::vector<StoredHint> &hints, const HostHoldings &holdings,
                   bool draft) {
    const int64_t now = holdings.now();
    if (hints.empty()) return;
    const int64_t earliest = now - 366 * kDay, latest = now + 366 * kDay;
    Window window{now - 7 * kDay, now + 60 * kDay};
    std::vector<HintStatus> statuses;
    for (const StoredHint &hint : hints) {
        statuses.push_back(hint_status(hint, holdings));
        const HintStatus &status = statuses.back();
        if (status.state == HintState::Invalid) continue;
        std::vector<int64_t> times = {status.shown_until};
        if (status.start) times.insert(times.end(), {status.start->first, status.start->last});
        for (const int64_t time : times) {
            if (time >= earliest && time <= latest) {
                window.first = std::min(window.first, time);
                window.last = std::max(window.last, time);
            }
        }
    }
    std::vector<Bar> bars;
    int64_t height = kAxisHeight + 6;
    for (size_t i = 0; i < hints.size(); i++) {
        bars.push_back(bar_of(hints[i], statuses[i], window));
        height += row_height(bars.back());
    }

    page << "<svg id=\"" << id << "\" class=\"timeline\" width=\"100%\" height=\"";
    page.number(height) << "\" role=\"img\"><title>When each hint is shown: from its start at UTC+14 until the last "
                           "host drops it, by the UTC clock</title>";
    month_marks(page, window, height);
    bar_rows(page, bars, window, draft, Layer::Bars);
    page << "<line class=\"now\" x1=\"";
    page.text(percent(window.at(now))) << "\" x2=\"";
    page.text(percent(window.at(now))) << "\" y1=\"20\" y2=\"";
    page.number(height) << "\"/><text class=\"x-label now-label\" x=\"";
    page.text(percent(window.at(now))) << "\" y=\"32\">now</text>";
    bar_rows(page, bars, window, draft, Layer::Texts);
    page << "</svg>";
    legend(page, id, bars, draft);
}
