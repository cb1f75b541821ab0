// The console's pages as the writer gives them, from data the test makes and
// a clock it sets: the hint form filled for a change, the changes each row
// offers, End now and what it says, the time line with its far dates and
// legend, and the audit list's pages.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "console/console_pages.h"
#include "console/hint_status.h"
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
const Application kApp{"Tool", "windows-1252", 3, 0};

StoredHint hint(const std::string &id, const std::string &start, const std::string &end, bool ended = false) {
    StoredHint made;
    made.id = id;
    made.line1 = id + " sale";
    made.line2 = "Half price";
    made.url = "http://shop.example/" + id;
    made.start = start;
    made.end = end;
    made.ended = ended;
    return made;
}

const StoredHint kSpring = hint("spring", "1/5/2027", "6/30/2027");
const StoredHint kOpen = hint("open", "now", "never");
const StoredHint kEnded = hint("gone", "now", "never", true);

// What hosts hold at kNow of hints served for a month, as they are since an
// hour ago (an ended one ended then), and then next when given.
HostHoldings holdings_of(const std::vector<StoredHint> &served, int gethints = 7,
                         const std::optional<FeedSnapshot> &next = std::nullopt) {
    const StoredOptions options = {{"url", "feeds.example/feed"}, {"gethints", std::to_string(gethints)}};
    FeedSnapshot month{options, served};
    for (StoredHint &held : month.hints) held.ended = false;
    std::vector<ServedVersion> versions = {{kNow - 30 * 24 * 3600, month}, {kNow - 3600, {options, served}}};
    if (next) versions.push_back({kNow, *next});
    return HostHoldings(versions, kNow);
}

DraftView draft_of(std::vector<StoredHint> hints, std::vector<std::string> differences,
                   const std::vector<StoredHint> &served) {
    DraftVerdict verdict;
    verdict.holdings = holdings_of(served, 7, FeedSnapshot{{}, hints});
    return DraftView{{3, kNow, "ada", ""}, {{}, std::move(hints)}, std::move(differences), std::move(verdict)};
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

std::string schedule(std::vector<StoredHint> served, std::optional<DraftView> draft = std::nullopt,
                     const std::string &edit = "") {
    HostHoldings holdings = holdings_of(served);
    return schedule_page(kFrame, kApp, {{{}, std::move(served)}, std::move(holdings), std::move(draft), {}, edit},
                         kNow);
}

const std::string kEndNote = "a hint is last shown the day before its end date, in each host&#39;s own time";
const std::string kEditSpring = "<a href=\"/app?name=Tool&amp;edit=spring#change\">Edit";
const std::string kEndSpring = "<form method=\"post\" action=\"/hint/end?name=Tool&amp;id=spring\">";

TEST(ConsolePages, TheHintFormStartsFromTheHintsValues) {
    const StoredHint drafted = hint("spring", "2/1/2027", "7/31/2027");
    expect_shown({
        {"a served hint to change, no draft yet",
         schedule({kSpring, kOpen}, std::nullopt, "spring"),
         {"<h2 id=\"change\">Change hint spring</h2>", "The form holds the hint as it is served",
          "<input id=\"hint-id\" name=\"id\" value=\"spring\" readonly>",
          "<input id=\"hint-line1\" name=\"line1\" value=\"spring sale\">",
          "<input id=\"hint-line2\" name=\"line2\" value=\"Half price\">",
          "<input id=\"hint-url\" name=\"url\" value=\"http://shop.example/spring\">",
          "<input id=\"hint-start\" name=\"start\" value=\"1/5/2027\">",
          "<input id=\"hint-end\" name=\"end\" value=\"6/30/2027\" aria-describedby=\"hint-end-note\">"
          "<small class=\"field-note\" id=\"hint-end-note\">" + kEndNote + "</small>",
          "<a href=\"/app?name=Tool#change\">Add a new hint instead</a>"},
         {"Add or change a hint"}},
        {"the draft's hint, its dates as entered there",
         schedule({kSpring}, draft_of({drafted}, {"hint spring start"}, {kSpring}), "spring"),
         {"The form holds the hint as the draft has it", "name=\"start\" value=\"2/1/2027\"",
          "name=\"end\" value=\"7/31/2027\""},
         {"name=\"start\" value=\"1/5/2027\""}},
        {"a hint that is not there", schedule({kSpring}, std::nullopt, "autumn"),
         {"<h2 id=\"change\">Add or change a hint</h2>", "There is no hint &quot;autumn&quot; to change",
          "<input id=\"hint-id\" name=\"id\" value=\"\">"},
         {"readonly"}},
        {"an ended hint, which no change may touch", schedule({kEnded}, std::nullopt, "gone"),
         {"There is no hint &quot;gone&quot; to change"},
         {"Change hint gone", "edit=gone"}},
        {"no hint asked for: a new one", schedule({kSpring}),
         {"<h2 id=\"change\">Add or change a hint</h2>", "name=\"start\" value=\"now\"", "name=\"end\" value=\"never\"",
          "aria-describedby=\"hint-end-note\""},
         {"There is no hint", "readonly"}},
    });
}

TEST(ConsolePages, EachRowOffersTheChangesItTakes) {
    const std::string no_draft = schedule({kSpring, kOpen, kEnded});
    const std::string with_draft = schedule({kSpring}, draft_of({kSpring, kOpen}, {"hint open: added"}, {kSpring}));
    const std::string same_draft = schedule({kSpring}, draft_of({kSpring}, {}, {kSpring}));
    expect_shown({
        {"served, no draft: Edit and End now for each hint not ended",
         no_draft,
         {kEditSpring, kEndSpring, "<th scope=\"col\">Change</th>",
          "<a href=\"/app?name=Tool&amp;edit=open#change\">Edit <span class=\"hidden-label\">open</span></a>",
          "<button type=\"submit\">End now <span class=\"hidden-label\">spring</span></button>"},
         {"edit=gone", "id=gone\"", "/draft/remove"}},
        {"with a draft: the served rows End now, the draft's rows Edit and Remove",
         with_draft,
         {kEndSpring, kEditSpring, "/draft/remove?name=Tool&amp;id=open",
          "<p class=\"notice\" id=\"not-published\">Not published: the draft differs from what is served. "
          "<a href=\"#draft\">See the draft</a></p>"},
         {"/hint/end?name=Tool&amp;id=open"}},
        {"a draft that is the served feed", same_draft, {"/draft/remove?name=Tool&amp;id=spring"}, {"Not published"}},
        {"an end date's meaning beside it; none beside never",
         no_draft,
         {"12:00 UTC</small><br><small>" + kEndNote + "</small></td>"},
         {"never<br><small>" + kEndNote}},
        {"a row's links to the audit list and the draft", with_draft,
         {"<a href=\"/audit?name=Tool\">Its changes in the audit list</a>", "<h2 id=\"served\">Served now</h2>"},
         {}},
    });
}

// Beside each hint, until when hosts may hold it, from what was served: a
// dated one until its end begins at UTC-12; an open one for ever; one ended
// an hour ago, with gethints 7, until the end date of the last ended copy
// served (8 days on, tomorrow at UTC+14) begins at UTC-12.
TEST(ConsolePages, EachHintSaysUntilWhenHostsMayHoldIt) {
    const std::string page = schedule({kSpring, kOpen, kEnded});
    for (const std::string &id : {"spring", "open", "gone"}) {
        const size_t row = page.find("<td data-label=\"Id\">" + id);
        ASSERT_NE(row, std::string::npos) << id << "\n" << page;
    }
    expect_shown({{"each row",
                   page,
                   {"<small>hosts may hold it until 2027-06-30 12:00 UTC</small>",
                    "<small>hosts may hold it for ever (it never ends)</small>",
                    "<small>hosts may hold it until 2027-01-12 12:00 UTC</small>"},
                   {"no host holds it", "once published"}},
                  {"a draft's rows, as they would be served",
                   schedule({kSpring}, draft_of({kSpring, kOpen}, {"hint open: added"}, {kSpring})),
                   {"<small>once published, hosts may hold it for ever (it never ends)</small>",
                    "<small>hosts may hold it until 2027-06-30 12:00 UTC</small>"},
                   {}}});
}

TEST(ConsolePages, EndNowSaysWhatItDoesBeforeItDoesIt) {
    const StoredHint ended = hint("spring", "1/5/2027", "6/30/2027", true);
    const std::string without_draft =
        end_hint_page(kFrame, kApp, kSpring, holdings_of({kSpring}, 3, FeedSnapshot{{{"gethints", "3"}}, {ended}}), false);
    const std::string with_draft =
        end_hint_page(kFrame, kApp, kSpring, holdings_of({kSpring}, 0, FeedSnapshot{{{"gethints", "0"}}, {ended}}), true);
    const std::string form = "<form method=\"post\" action=\"/hint/end?name=Tool&amp;id=spring\"><input "
                             "type=\"hidden\" name=\"csrf\" value=\"token\"><input type=\"hidden\" name=\"confirm\" "
                             "value=\"1\">"
                             "<p><button type=\"submit\">End spring now</button> "
                             "<a href=\"/app?name=Tool#served\">Keep it served</a></p></form>";
    expect_shown({
        {"gethints 3: served as ended for 4 days, ending tomorrow at UTC+14, no draft",
         without_draft,
         {"Ending a hint cannot be undone.",
          "not the draft. Until 2027-01-06 12:00 UTC the feed serves it as ended, with the end date 1/4/2027",
          "hosts may hold it until 2027-01-08 12:00 UTC", form},
         {"Publish refuses"}},
        {"gethints 0, which serves it a day, and a draft that publishing would refuse",
         with_draft,
         {"Until 2027-01-03 12:00 UTC the feed", "once the hint is ended, Publish refuses that draft", form},
         {}},
        {"a refusal leads back to where it came from",
         message_page(kFrame, "the draft is refused", kApp, "#draft", "Back to the draft"),
         {"<p role=\"alert\">the draft is refused</p><p><a href=\"/app?name=Tool#draft\">Back to the draft</a></p>"},
         {}},
    });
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
        hint_timeline(page, "served-timeline", {c.hint}, holdings_of({c.hint}), c.draft);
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
    hint_timeline(page, "served-timeline", {hint("far", "6/1/2099", "never")}, holdings_of({hint("far", "6/1/2099", "never")}),
                  false);
    EXPECT_NE(page.str().find("scheduled: its start has begun for no host yet"), std::string::npos);
    EXPECT_EQ(page.str().find("live: "), std::string::npos);
}

// A hint being taken off hosts is drawn to when the last of them drops it:
// the end of the last ended copy served, not the end it was given, and
// once that has passed, as ended before now. Served a month with gethints
// 7; the drawing spans a week back to two months on, wider for a start.
TEST(ConsolePages, TheTimeLineDrawsAnEndedHintUntilTheLastHostDropsIt) {
    const int64_t kDays = 24 * 3600;
    const struct {
        const char *what;
        StoredHint hint;
        int64_t ended_at;             // when the version that ended it began to be served
        int64_t first, last;          // the drawing's span
        int64_t drawn_to;             // where its bar ends
        std::string state, note;      // what its row says below the bar
        std::string served_end;       // of the ended copy the feed carries now; empty when none
    } cases[] = {
        // Served as ended to tomorrow at UTC+14 for 8 days: the last copy
        // ends 1/12/2027, begun at UTC-12 at noon.
        {"ended an hour ago, its own end in 2099", hint("gone", "now", "6/30/2099", true), kNow - 3600,
         kNow - 7 * kDays, kNow + 60 * kDays, utc(2027, 1, 12, 12), "ending",
         "<text class=\"row-note\" x=\"0.5%\" y=\"85\">ended; hosts drop it by 2027-01-12 12:00 UTC</text>",
         "1/4/2027"},
        // Its own end is before tomorrow at UTC+14: no copy ends later.
        {"ended an hour ago, its own end sooner", hint("brief", "now", "1/3/2027", true), kNow - 3600,
         kNow - 7 * kDays, kNow + 60 * kDays, utc(2027, 1, 3, 12), "ending",
         "<text class=\"row-note\" x=\"0.5%\" y=\"85\">ended; hosts drop it by 2027-01-03 12:00 UTC</text>",
         "1/3/2027"},
        // Served as ended from 12-13 to 12-21, the last copy to 12/23/2026.
        {"ended 20 days ago, its copy no longer served", hint("past", "12/1/2026", "6/30/2099", true),
         kNow - 20 * kDays, utc(2026, 11, 30, 10), kNow + 60 * kDays, utc(2026, 12, 23, 12), "ended",
         "<text class=\"row-note\" x=\"0.5%\" y=\"85\">ended, no host holds it</text>", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const StoredOptions options = {{"url", "feeds.example/feed"}, {"gethints", "7"}};
        StoredHint live = c.hint;
        live.ended = false;
        const HostHoldings holdings({{kNow - 60 * kDays, {options, {live}}}, {c.ended_at, {options, {c.hint}}}}, kNow);
        Html page;
        hint_timeline(page, "served-timeline", {c.hint}, holdings, false);
        const std::string drawn = page.str();
        const auto bars = bars_of(drawn);
        ASSERT_EQ(bars.size(), 1u) << drawn;
        const double to =
            0.5 + 99.0 * static_cast<double>(c.drawn_to - c.first) / static_cast<double>(c.last - c.first);
        EXPECT_NEAR(bars[0].first + bars[0].second, to, 0.15) << drawn;
        EXPECT_NE(drawn.find("<rect class=\"bar state-" + c.state + "\" x=\"" + (c.hint.start == "now" ? "0.5%" : "")),
                  std::string::npos)
            << drawn;
        EXPECT_NE(drawn.find(c.note), std::string::npos) << drawn;
        EXPECT_EQ(drawn.find("6/30/2099 \xe2\x86\x92"), std::string::npos) << "drawn to the end it was given";
        EXPECT_EQ(drawn.find("(served as ended to " + c.served_end + ")") != std::string::npos, !c.served_end.empty())
            << drawn;
        EXPECT_NE(drawn.find(c.state + ": " + hint_state_meaning(c.state == "ending" ? HintState::Ending
                                                                                     : HintState::Ended) +
                             "</li>"),
                  std::string::npos)
            << "the legend names the state drawn";
    }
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
