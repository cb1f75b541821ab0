#include "console/hint_timeline.h"

#include <algorithm>

#include "console/hint_status.h"
#include "publishing/feed_timing.h"

namespace {

constexpr int64_t kDay = 24 * 60 * 60;
constexpr int kWidth = 900, kLabelWidth = 160, kRowHeight = 26, kTop = 40;

struct Bar {
    const StoredHint *hint;
    HintStatus status;
    int64_t from, to;  // drawn span; open ends at the edges
    bool open_start, open_end;
};

}  // namespace

void hint_timeline(Html &page, Markup id, const std::vector<StoredHint> &hints, const HostHoldings &holdings) {
    if (hints.empty()) return;
    const int64_t now = holdings.now();
    // From a week back to two months on, wider when a date lies further.
    int64_t first = now - 7 * kDay, last = now + 60 * kDay;
    std::vector<Bar> bars;
    for (const StoredHint &hint : hints) {
        const HintStatus status = hint_status(hint, holdings);
        Bar bar{&hint, status, 0, 0, !status.start, !status.end};
        if (bar.status.start) first = std::min(first, bar.status.start->first);
        if (bar.status.end) last = std::max(last, bar.status.end->last);
        bars.push_back(bar);
    }
    first = std::max(first, now - 366 * kDay);  // a year either way at most
    last = std::min(last, now + 366 * kDay);
    const double scale = static_cast<double>(kWidth - kLabelWidth - 10) / static_cast<double>(last - first);
    const auto x = [&](int64_t time) {
        return kLabelWidth + static_cast<int64_t>(static_cast<double>(std::clamp(time, first, last) - first) * scale);
    };
    const int64_t height = kTop + static_cast<int64_t>(bars.size()) * kRowHeight + 10;

    page << "<svg id=\"" << id << "\" class=\"timeline\" viewBox=\"0 0 ";
    page.number(kWidth) << " ";
    page.number(height) << "\" width=\"100%\" role=\"img\"><title>"
                           "When each hint is shown: from its start at UTC+14 to its end at UTC\xe2\x88\x92"
                           "12, by the UTC clock</title>";
    // A mark at the start of each month, labelled.
    struct tm parts {};
    const time_t start = static_cast<time_t>(first);
    gmtime_r(&start, &parts);
    parts.tm_mday = 1;
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    // Labels at least 80 units apart: every month, or every few.
    const int step = std::max(1, static_cast<int>(80 / (30 * kDay * scale)) + 1);
    for (int month = 0; month < 30; month += step, parts.tm_mon += step) {
        struct tm copy = parts;
        const int64_t at = static_cast<int64_t>(timegm(&copy));
        if (at > last) break;
        if (at < first) continue;
        char label[16];
        strftime(label, sizeof label, "%b %Y", &copy);
        page << "<line class=\"grid\" x1=\"";
        page.number(x(at)) << "\" x2=\"";
        page.number(x(at)) << "\" y1=\"18\" y2=\"";
        page.number(height) << "\"/><text class=\"x-label\" x=\"";
        page.number(x(at)) << "\" y=\"14\">";
        page.text(label) << "</text>";
    }
    int64_t y = kTop;
    for (Bar &bar : bars) {
        page << "<text class=\"row-label\" x=\"4\" y=\"";
        page.number(y + kRowHeight / 2) << "\">";
        page.text(bar.hint->id.size() > 20 ? bar.hint->id.substr(0, 19) + "\xe2\x80\xa6" : bar.hint->id) << "</text>";
        if (bar.status.state == HintState::Invalid) {
            page << "<text class=\"note\" x=\"";
            page.number(kLabelWidth + 4) << "\" y=\"";
            page.number(y + kRowHeight / 2) << "\">invalid date: the library refuses this hint</text>";
        } else {
            const int64_t from = bar.open_start ? first : bar.status.start->first;
            const int64_t to = bar.open_end ? last : bar.status.end->last;
            page << "<rect class=\"bar state-";
            page.text(hint_state_name(bar.status.state)) << "\" x=\"";
            page.number(x(from)) << "\" y=\"";
            page.number(y + 4) << "\" width=\"";
            page.number(std::max<int64_t>(2, x(to) - x(from))) << "\" height=\"";
            page.number(kRowHeight - 8) << "\"><title>";
            page.text(bar.hint->id + ": " + bar.hint->start + " to " + bar.hint->end + ", " +
                      hint_state_name(bar.status.state)) << "</title></rect>";
        }
        y += kRowHeight;
    }
    page << "<line class=\"now\" x1=\"";
    page.number(x(now)) << "\" x2=\"";
    page.number(x(now)) << "\" y1=\"20\" y2=\"";
    page.number(height) << "\"/><text class=\"x-label\" x=\"";
    page.number(x(now)) << "\" y=\"32\">now</text></svg>";
}
