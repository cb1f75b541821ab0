// What hosts may hold, from histories of served versions: what the feed
// carries at each moment, until when hosts may hold each hint, and what
// the database may forget.
#include "publishing/host_holdings.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "publishing/feed_content.h"
#include "publishing/feed_writer.h"

namespace {

constexpr int64_t kHour = 60 * 60;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kNoHost = -1;  // in a case's holds: no host may hold it

// Seconds since 1970 of "YYYY-MM-DD HH:MM", UTC.
int64_t at(const char *text) {
    struct tm parts {};
    EXPECT_TRUE(strptime(text, "%Y-%m-%d %H:%M", &parts)) << text;
    return static_cast<int64_t>(timegm(&parts));
}

struct Hint {
    const char *id;
    const char *end = "never";
    const char *start = "now";
    bool ended = false;
};

struct Version {
    const char *at;
    int gethints;
    std::vector<Hint> hints;
};

std::vector<ServedVersion> versions_of(const std::vector<Version> &versions) {
    std::vector<ServedVersion> served;
    for (const Version &version : versions) {
        FeedSnapshot snapshot;
        snapshot.options = {{"url", "feeds.example/feed"}, {"gethints", std::to_string(version.gethints)}};
        for (const Hint &hint : version.hints) {
            StoredHint stored;
            stored.id = hint.id;
            stored.line1 = std::string("About ") + hint.id;
            stored.url = std::string("http://shop.example/") + hint.id;
            stored.start = hint.start;
            stored.end = hint.end;
            stored.ended = hint.ended;
            snapshot.hints.push_back(stored);
        }
        served.push_back({at(version.at), snapshot});
    }
    return served;
}

// The feed's hints as "id:end", "id:start..end" when it starts later, and a
// "*" after the publisher's ended copies.
std::string feed_text(const HostHoldings &holdings) {
    std::string text;
    for (const FeedEntry &entry : holdings.feed()) {
        text += (text.empty() ? "" : " ") + entry.hint.id + ":";
        if (entry.hint.start != "now") text += entry.hint.start + "..";
        text += entry.hint.end + (entry.ended_copy ? "*" : "");
    }
    return text;
}

struct Look {
    const char *at;
    std::string feed;
    std::map<std::string, int64_t> holds;  // until when; kNoHost, or INT64_MAX for ever
};

struct HistoryCase {
    const char *name;
    std::vector<Version> versions;
    std::vector<Look> looks;
};

const HistoryCase kHistories[] = {
    {"a live hint is served as it is until its end has begun at UTC-12",
     {{"2027-01-01 00:00", 7, {{"h", "1/5/2027"}}}},
     {{"2027-01-02 00:00", "h:1/5/2027", {{"h", at("2027-01-05 12:00")}}},
      {"2027-01-05 11:59", "h:1/5/2027", {{"h", at("2027-01-05 12:00")}}},
      {"2027-01-05 12:00", "", {{"h", kNoHost}}}}},
    {"one that never ends is held for ever",
     {{"2027-01-01 00:00", 7, {{"h"}}}},
     {{"2030-01-01 00:00", "h:never", {{"h", INT64_MAX}}}}},
    {"hint end serves an ended copy for gethints + 1 days, ending tomorrow at UTC+14",
     {{"2027-01-01 00:00", 7, {{"h"}}}, {"2027-01-02 00:00", 7, {{"h", "never", "now", true}}}},
     {{"2027-01-02 00:00", "h:1/3/2027*", {{"h", at("2027-01-11 12:00")}}},
      {"2027-01-02 10:00", "h:1/4/2027*", {}},
      {"2027-01-09 23:59", "h:1/11/2027*", {}},
      {"2027-01-10 00:00", "", {{"h", at("2027-01-11 12:00")}}},
      {"2027-01-11 12:00", "", {{"h", kNoHost}}}}},
    {"an ended copy never ends later than the hint's own end",
     {{"2026-12-25 00:00", 1, {{"h", "1/2/2027"}}}, {"2027-01-01 11:00", 1, {{"h", "1/2/2027", "now", true}}}},
     {{"2027-01-01 11:00", "h:1/2/2027*", {{"h", at("2027-01-02 12:00")}}},
      {"2027-01-02 10:00", "h:1/2/2027*", {}},
      {"2027-01-02 12:00", "", {{"h", kNoHost}}}}},
    {"the end of a draft is served from the version that serves it",
     {{"2027-06-20 00:00", 7, {{"news"}}}, {"2027-07-09 10:00", 7, {{"news", "never", "now", true}}}},
     {{"2027-07-09 11:00", "news:7/11/2027*", {{"news", at("2027-07-18 12:00")}}}}},
    {"gethints lowered after an end: the largest since the hint was first served counts",
     {{"2027-06-01 00:00", 30, {{"p"}}},
      {"2027-06-05 10:00", 30, {{"p", "never", "now", true}}},
      {"2027-06-05 10:05", 1, {{"p", "never", "now", true}}}},
     {{"2027-06-07 10:00", "p:6/9/2027*", {{"p", at("2027-07-07 12:00")}}},
      {"2027-07-06 09:59", "p:7/7/2027*", {}},
      {"2027-07-06 10:00", "", {}}}},
    {"gethints 0 is served a day",
     {{"2027-06-01 00:00", 0, {{"d"}}}, {"2027-06-05 00:00", 0, {{"d", "never", "now", true}}}},
     {{"2027-06-05 23:59", "d:6/7/2027*", {{"d", at("2027-06-07 12:00")}}}, {"2027-06-06 00:00", "", {}}}},
    {"above 30 days hosts never fetch again: they keep what they took",
     {{"2027-06-01 00:00", 45, {{"far", "12/31/2030"}}},
      {"2027-06-05 00:00", 45, {{"far", "12/31/2030", "now", true}}}},
     {{"2027-06-05 00:00", "far:6/6/2027*", {{"far", at("2030-12-31 12:00")}}}}},
    {"a hint left out is taken off hosts as hint end takes it",
     {{"2027-06-01 00:00", 2, {{"a"}, {"b"}}}, {"2027-06-03 00:00", 2, {{"a"}}}},
     {{"2027-06-03 00:00", "a:never b:6/4/2027*", {{"a", INT64_MAX}, {"b", at("2027-06-07 12:00")}}},
      {"2027-06-06 00:00", "a:never", {{"b", at("2027-06-07 12:00")}}}}},
    {"an end moved into the past is taken off hosts as hint end takes it, later than it",
     {{"2027-06-01 00:00", 7, {{"s", "12/31/2099"}}}, {"2027-06-10 10:00", 7, {{"s", "6/1/2027"}}}},
     {{"2027-06-10 10:00", "s:6/12/2027*", {{"s", at("2027-06-19 12:00")}}}, {"2027-06-18 10:00", "", {}}}},
    {"an end moved earlier that every host hears of in time is served as it is",
     {{"2027-06-01 00:00", 7, {{"m", "12/31/2099"}}}, {"2027-06-01 00:00", 7, {{"m", "6/30/2027"}}}},
     {{"2027-06-05 00:00", "m:6/30/2027", {{"m", at("2027-06-30 12:00")}}},
      {"2027-06-29 15:00", "m:6/30/2027", {}},
      {"2027-06-30 12:00", "", {{"m", kNoHost}}}}},
    {"an ended hint that starts later keeps its start",
     {{"2027-06-01 00:00", 7, {{"soon", "never", "1/1/2099"}}},
      {"2027-06-10 10:00", 7, {{"soon", "never", "1/1/2099", true}}}},
     {{"2027-06-10 10:00", "soon:1/1/2099..6/12/2027*", {{"soon", at("2027-06-19 12:00")}}}}},
    {"served live again, an ended hint is live again",
     {{"2027-06-01 00:00", 7, {{"r"}}}, {"2027-06-02 00:00", 7, {{"r", "never", "now", true}}},
      {"2027-06-03 00:00", 7, {{"r"}}}},
     {{"2027-06-04 00:00", "r:never", {{"r", INT64_MAX}}}}},
    {"what no host holds is forgotten: served again, it is a new hint",
     {{"2027-01-01 00:00", 7, {{"h", "1/5/2027"}}},
      {"2027-01-10 00:00", 7, {}},
      {"2027-01-20 00:00", 7, {{"h"}}}},
     {{"2027-01-10 00:00", "", {{"h", kNoHost}}}, {"2027-01-20 00:00", "h:never", {{"h", INT64_MAX}}}}},
    {"a hint whose end has passed everywhere was never served",
     {{"2027-06-01 00:00", 7, {{"old", "1/2/2001"}}}},
     {{"2027-06-01 00:00", "", {{"old", kNoHost}}}}},
    {"2/30 is 3/2, as the library reads it",
     {{"2027-02-20 00:00", 1, {{"leap", "2/30/2027"}}}},
     {{"2027-03-01 12:00", "leap:2/30/2027", {{"leap", at("2027-03-02 12:00")}}},
      {"2027-03-02 12:00", "", {{"leap", kNoHost}}}}},
};

void PrintTo(const HistoryCase &history, std::ostream *out) { *out << history.name; }

class History : public testing::TestWithParam<HistoryCase> {};

TEST_P(History, IsServedAndHeldAsHostsTakeIt) {
    const HistoryCase &history = GetParam();
    const std::vector<ServedVersion> versions = versions_of(history.versions);
    for (const Look &look : history.looks) {
        std::vector<ServedVersion> known;
        for (const ServedVersion &version : versions)
            if (version.since <= at(look.at)) known.push_back(version);
        const HostHoldings holdings(known, at(look.at));
        EXPECT_EQ(feed_text(holdings), look.feed) << look.at;
        for (const auto &[id, until] : look.holds) {
            const std::optional<int64_t> held = holdings.holds_until(id);
            EXPECT_EQ(held.value_or(kNoHost), until) << look.at << " " << id << ": " << holds_until_text(holdings, id);
            EXPECT_EQ(bool(holdings.judge_removal(id)), !held) << look.at << " " << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Histories, History, testing::ValuesIn(kHistories),
                         [](const testing::TestParamInfo<HistoryCase> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; c++)
                                 if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST(HostHoldings, RefusalsSayUntilWhenAndWhy) {
    const std::vector<ServedVersion> versions =
        versions_of({{"2027-06-01 00:00", 7, {{"live"}, {"gone"}, {"past", "6/2/2027"}}},
                     {"2027-06-05 10:00", 7, {{"live"}, {"past", "6/2/2027"}}}});
    const HostHoldings holdings(versions, at("2027-06-05 11:00"));
    const Refusable<> live = holdings.judge_removal("live");
    ASSERT_FALSE(live);
    EXPECT_NE(live.refusal().text.find("\"live\" is not ended"), std::string::npos) << live.refusal().text;
    EXPECT_NE(live.refusal().text.find("for ever"), std::string::npos) << live.refusal().text;
    const Refusable<> gone = holdings.judge_removal("gone");
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.refusal().text.find("taken off hosts since 2027-06-05 10:00 UTC"), std::string::npos);
    EXPECT_NE(gone.refusal().text.find("may still hold it until 2027-06-14 12:00 UTC"), std::string::npos)
        << gone.refusal().text;
    EXPECT_TRUE(holdings.judge_removal("past"));
    EXPECT_TRUE(holdings.judge_removal("never served"));
    const Refusable<> application = holdings.judge_application_removal("Shop");
    ASSERT_FALSE(application);
    EXPECT_NE(
        application.refusal().text.find("\"live\" for ever (it never ends), \"gone\" until 2027-06-14 12:00 UTC"),
        std::string::npos)
        << application.refusal().text;
    EXPECT_EQ(application.refusal().text.find("past"), std::string::npos);
    EXPECT_TRUE(HostHoldings(versions, at("2027-06-20 00:00")).judge_removal("gone"));
    EXPECT_EQ(holds_until_text(holdings, "gone"), "hosts may hold it until 2027-06-14 12:00 UTC");
    EXPECT_EQ(holds_until_text(holdings, "past"), "no host holds it");
}

// An end moved earlier must reach every host before it comes: each fetches
// within gethints + 1 days, while the earliest end every host takes moves on.
TEST(HostHoldings, AnEarlierEndMustReachEveryHostInTime) {
    const HostHoldings holdings(
        versions_of({{"2027-06-01 00:00", 7, {{"s", "12/31/2099"}, {"ended"}}},
                     {"2027-06-02 00:00", 7, {{"s", "12/31/2099"}, {"ended", "never", "now", true}}}}),
        at("2027-06-05 10:00"));
    const struct {
        std::vector<Hint> next;
        int gethints;
        bool taken;
        const char *said;
    } cases[] = {
        {{{"s", "6/15/2027"}}, 7, true, ""},
        {{{"s", "6/14/2027"}}, 7, false, "give an end of 6/15/2027 or later"},
        {{{"s", "6/8/2027"}}, 7, false, "hosts that fetch every 7 days"},
        {{{"s", "6/1/2027"}}, 7, false, "or take it off hosts with hint end"},
        {{{"s", "6/15/2027"}}, 30, false, "give an end of 7/8/2027 or later"},
        {{{"s", "1/1/2100"}}, 7, true, ""},
        {{{"s", "never"}}, 7, true, ""},
        {{{"s", "6/1/2027", "now", true}}, 7, true, ""},
        {{{"s", "12/31/2099"}, {"new", "6/6/2027"}}, 7, true, ""},
    };
    for (const auto &c : cases) {
        const FeedSnapshot next = versions_of({{"2027-06-05 10:00", c.gethints, c.next}})[0].snapshot;
        const Refusable<> judged = holdings.judge_ends(next);
        EXPECT_EQ(bool(judged), c.taken) << c.next[0].end << " " << c.gethints;
        if (!judged) EXPECT_NE(judged.refusal().text.find(c.said), std::string::npos) << judged.refusal().text;
    }
}

// The feed changes by the clock alone exactly at the times given: a server
// may keep one written feed from one to the next.
TEST(HostHoldings, TheFeedChangesByTheClockOnlyAtTheTimesGiven) {
    const std::vector<Version> history = {
        {"2030-03-01 00:00", 2, {{"ends", "3/12/2030"}, {"ended"}, {"never"}, {"ended-late", "3/11/2030"},
                                 {"moved", "12/31/2099"}, {"left-out"}}},
        {"2030-03-10 03:00", 2, {{"ends", "3/12/2030"}, {"ended", "never", "now", true}, {"never"},
                                 {"ended-late", "3/11/2030"}, {"moved", "3/11/2030"}}},
        {"2030-03-10 20:00", 2, {{"ends", "3/12/2030"}, {"ended", "never", "now", true}, {"never"},
                                 {"ended-late", "3/11/2030", "now", true}, {"moved", "3/11/2030"}}},
    };
    const std::vector<ServedVersion> versions = versions_of(history);
    const Application application{"App", "windows-1252"};
    const auto feed_at = [&](int64_t now) {
        const HostHoldings holdings(versions, now);
        const Refusable<FeedContent> content = served_feed(application, holdings.options(), holdings.feed());
        if (!content) {
            ADD_FAILURE() << content.refusal().text;
            return std::string();
        }
        return write_feed(*content);
    };
    bool some_last = false;
    for (int64_t now = at("2030-03-10 21:00"); now < at("2030-03-16 00:00"); now += 17 * 60) {
        const FeedTimes times = HostHoldings(versions, now).feed_times();
        const std::string feed = feed_at(now);
        if (times.last_change != INT64_MIN) {
            some_last = true;
            EXPECT_LE(times.last_change, now);
            EXPECT_EQ(feed_at(times.last_change), feed) << now;
            EXPECT_NE(feed_at(times.last_change - 1), feed) << now;
        } else {
            EXPECT_EQ(feed_at(at("2030-03-10 20:00")), feed) << now;
        }
        if (times.next_change == INT64_MAX) {
            EXPECT_EQ(feed_at(now + 30 * kDay), feed) << now;
            continue;
        }
        EXPECT_GT(times.next_change, now);
        EXPECT_EQ(feed_at(times.next_change - 1), feed) << now;
        EXPECT_NE(feed_at(times.next_change), feed) << now;
    }
    EXPECT_TRUE(some_last);
}

}  // namespace
