// The console's pages as the writer gives them, from data the test makes and
// a clock it sets: the time line with its far dates and legend, and the
// audit list's pages.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "console/console_pages.h"
#include "console/hint_timeline.h"

namespace {

int64_t utc(int year, int month, int day, int hour) {
    struct tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    return static_cast<int64_t>(timegm(&parts));
}

const int64_t kNow = utc(2027, 1, 2, 12);
const PageFrame kFrame{"Tool", "ada", "token"};

StoredHint hint(const std::string &id, const std::string &start, const std::string &end,
                std::optional<int64_t> ended_at = std::nullopt) {
    StoredHint made;
    made.id = id;
    made.line1 = id + " sale";
    made.line2 = "Half price";
    made.url = "http://shop.example/" + id;
    made.start = start;
    made.end = end;
    made.ended_at = ended_at;
    return made;
}

struct Shown {
    const char *what;
    std::string page;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
};

void expect_shown(const std::vector<Shown> &cases) {
    for (const Shown &c : cases) {
        for (const std::string &piece : c.has)
            EXPECT_NE(c.page.find(piece), std::string::npos) << c.what << ": " << piece;
        for (const std::string &piece : c.lacks)
            EXPECT_EQ(c.page.find(piece), std::string::npos) << c.what << ": " << piece;
    }
}

// The drawing's bars each as x and width, in percent; the legend's swatches
// are not bars of the drawing.
std::vector<std::pair<double, double>> bars_of(const std::string &drawing) {
    static const std::regex bar("<rect class=\"bar [^\"]*\" x=\"([0-9.]+)%\" y=\"[0-9]+\" width=\"([0-9.]+)%\"");
    std::vector<std::pair<double, double>> bars;
    for (auto it = std::sregex_iterator(drawing.begin(), drawing.end(), bar); it != std::sregex_iterator(); ++it)
        bars.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return bars;
}

// A date past the drawing's span (a year either way at most) is written at
// the edge it lies beyond, its bar kept inside; the legend names the
// states drawn, and whether the bars are served or a draft's.
TEST(ConsolePages, TheTimeLineKeepsFarDatesInViewAndSaysWhatItShows) {
    enum Edge { None, Left, Right };
    const struct {
        const char *what;
        StoredHint hint;
        bool draft;
        Edge edge;
        std::string note;  // the text at that edge
        double from, to;   // where its bar lies, in percent, to within a point
        std::string state;
    } cases[] = {
        {"starting years ahead", hint("far", "6/1/2099", "never"), false, Right, "from 6/1/2099 \xe2\x86\x92", 98.9,
         99.5, "scheduled"},
        {"ending years ahead", hint("long", "now", "6/30/2099"), false, Right, "to 6/30/2099 \xe2\x86\x92", 0.5, 99.5,
         "live"},
        {"ended years ago", hint("old", "1/1/2001", "2/1/2001"), false, Left,
         "\xe2\x86\x90 from 1/1/2001 to 2/1/2001", 0.5, 1.1, "ended"},
        {"both dates far off", hint("ever", "1/1/2001", "6/30/2099"), true, Left, "\xe2\x86\x90 from 1/1/2001", 0.5,
         99.5, "live"},
        {"within the drawing, a draft's", hint("soon", "2/1/2027", "3/1/2027"), true, None, "", 40, 90, "scheduled"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Html page;
        hint_timeline(page, "served-timeline", {c.hint}, 7, kNow, c.draft);
        const std::string drawn = page.str();
        const std::regex note(c.edge == Right  ? "<text class=\"edge-note at-end\" x=\"99.5%\" y=\"[0-9]+\">([^<]*)<"
                              : c.edge == Left ? "<text class=\"edge-note\" x=\"0.5%\" y=\"[0-9]+\">([^<]*)<"
                                               : "<text class=\"edge-note");
        std::smatch found;
        EXPECT_EQ(std::regex_search(drawn, found, note), c.edge != None) << drawn;
        if (c.edge != None) EXPECT_EQ(found[1], c.note);
        const auto bars = bars_of(drawn);
        ASSERT_EQ(bars.size(), 1u) << drawn;
        const double from = bars[0].first, to = bars[0].first + bars[0].second;
        EXPECT_GE(from, 0.5);
        EXPECT_LE(to, 99.5 + 0.05);
        if (c.edge == None) {
            EXPECT_GT(from, 1);  // inside: not pushed to an edge
            EXPECT_LT(to, 99);
        } else {
            EXPECT_NEAR(from, c.from, 1);
            EXPECT_NEAR(to, c.to, 1);
        }
        EXPECT_NE(drawn.find(c.draft ? "Outlined bars: the draft" : "Solid bars: what the feed serves now"),
                  std::string::npos);
        EXPECT_NE(drawn.find("<rect class=\"bar state-" + c.state + (c.draft ? " draft" : "") + "\" x=\"1\""),
                  std::string::npos)
            << "no swatch of the state in the legend";
        EXPECT_NE(drawn.find("<li>A bar at an edge goes on past it"), std::string::npos);
        EXPECT_NE(drawn.find("now, by the publisher's UTC clock</li>"), std::string::npos);
    }
    // Only the states drawn are in the legend.
    Html page;
    hint_timeline(page, "served-timeline", {hint("far", "6/1/2099", "never")}, 7, kNow, false);
    EXPECT_NE(page.str().find("scheduled: its start has begun for no host yet"), std::string::npos);
    EXPECT_EQ(page.str().find("live: "), std::string::npos);
}

TEST(ConsolePages, TheAuditListIsPagedAndFiltered) {
    const std::vector<AuditEntry> entries = {{7, kNow, "ada", "publish --force (past 1 warning)", "Tool", "", ""}};
    const auto audit = [&](const std::string &application, int64_t page, bool older, bool empty = false) {
        return audit_page(kFrame, {empty ? std::vector<AuditEntry>{} : entries, application, {"Other", "Tool"}, page,
                                   older});
    };
    expect_shown({
        {"the newest page of all, older ones after it",
         audit("", 1, true),
         {"<a href=\"/audit?page=2\">Older changes</a>", "<option value=\"\">All, and the users</option>",
          "<td data-label=\"What\">publish --force (past 1 warning)</td>"},
         {"Newer changes", " selected"}},
        {"a middle page of one application",
         audit("Tool", 2, true),
         {"<a href=\"/audit?name=Tool&amp;page=1\">Newer changes</a>",
          "<a href=\"/audit?name=Tool&amp;page=3\">Older changes</a>", "<option value=\"Tool\" selected>Tool</option>",
          "<option value=\"Other\">Other</option>"},
         {}},
        {"the oldest page", audit("", 4, false), {"<a href=\"/audit?page=3\">Newer changes</a>"}, {"Older changes"}},
        {"an application since removed stays a choice",
         audit("Gone", 1, false),
         {"<option value=\"Gone\" selected>Gone</option>"},
         {"Older changes", "Newer changes"}},
        {"a page past the last", audit("", 9, false, true), {"No changes on this page."}, {"No changes yet."}},
    });
}

}  // namespace
