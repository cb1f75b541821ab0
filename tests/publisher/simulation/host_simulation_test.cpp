// Hosts of the library against velmora-publish's served feed, through a
// random campaign of changes and through the paths where hosts and the
// publisher have parted: each case asserts what a host developer is
// promised (host_simulation.h lists the checks).
//
// The random campaign runs seed 1 over 60 days with 200 hosts and prints
// one line of its figures at the end. A longer run takes its seeds, days
// and hosts from the environment:
//
//   VELMORA_SIM_SEEDS=1-50 VELMORA_SIM_DAYS=365 VELMORA_SIM_HOSTS=500 \
//       build/native/publisher/tests/velmora_host_simulation --gtest_filter='RandomCampaign*'
//
// (seeds as a range or a list: 1-50, 3,7,11). The cases run the same 200
// hosts whatever the environment says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host_simulation.h"
#include "publishing/host_holdings.h"
#include "random_campaign.h"

namespace {

const char kApp[] = "Sim App";

int environment_number(const char *name, int otherwise) {
    const char *text = std::getenv(name);
    return text && *text ? std::atoi(text) : otherwise;
}

// "1-50" or "3,7,11"; seed 1 when unset.
std::vector<uint64_t> environment_seeds() {
    const char *text = std::getenv("VELMORA_SIM_SEEDS");
    if (!text || !*text) return {1};
    std::vector<uint64_t> seeds;
    std::string list = text;
    for (size_t from = 0; from <= list.size();) {
        const size_t comma = std::min(list.find(',', from), list.size());
        const std::string item = list.substr(from, comma - from);
        const size_t dash = item.find('-');
        const uint64_t first = std::strtoull(item.c_str(), nullptr, 10);
        const uint64_t last = dash == std::string::npos ? first : std::strtoull(item.c_str() + dash + 1, nullptr, 10);
        for (uint64_t seed = first; seed <= last; seed++) seeds.push_back(seed);
        from = comma + 1;
    }
    return seeds;
}

// The publisher's word on until when hosts may hold a hint, from its one
// model of what they hold: one that none may hold any longer must be on no
// host now. Worked out once for each instant and revision.
HoldsUntil publishers_word() {
    struct Known {
        int64_t now = INT64_MIN;
        std::optional<Application> application;
        HostHoldings holdings;
    };
    auto known = std::make_shared<Known>();
    return [known](Database &database, const std::string &application, const std::string &id, int64_t now) {
        const std::optional<Application> found = database.application(application);
        if (!found) return now - 1;
        if (known->now != now || !known->application || known->application->revision != found->revision ||
            known->application->changed_at != found->changed_at) {
            known->now = now;
            known->application = found;
            known->holdings = holdings_of(database, application, now);
        }
        return known->holdings.holds_until(id).value_or(now - 1);
    };
}

std::string summary(const SimulationResult &result) {
    std::string text = std::to_string(result.steps) + " steps (" + std::to_string(result.refused_steps) +
                       " refused), " + std::to_string(result.downloads) + " downloads; failing:";
    for (const auto &[check, count] : result.failures) text += "\n  " + check + ": " + std::to_string(count);
    text += "\n\nthe first failure of each check:\n";
    for (const std::string &story : result.first_of_each) text += "\n" + story;
    return text;
}

TEST(RandomCampaign, EveryHostSeesWhatThePublisherSays) {
    const std::vector<uint64_t> seeds = environment_seeds();
    SimulationSetup setup = {kApp, utc_time("2027-06-01 00:00"), environment_number("VELMORA_SIM_DAYS", 60),
                             environment_number("VELMORA_SIM_HOSTS", 200), 0};
    std::vector<SimulationResult> results;
    for (const uint64_t seed : seeds) {
        setup.seed = seed;
        results.push_back(run_simulation(setup, random_campaign(setup), publishers_word()));
        const SimulationResult &result = results.back();
        EXPECT_GT(result.downloads, static_cast<size_t>(setup.hosts)) << "seed " << seed << ": the hosts downloaded";
        EXPECT_TRUE(result.first_failure.empty()) << "seed " << seed << ": " << summary(result);
    }
    std::printf("%s\n", simulation_figures(setup, seeds, results).c_str());
}

// A step of a scripted case: at a UTC time, velmora-publish's words.
struct ScriptStep {
    const char *at;
    std::vector<std::string> words;
    StepExpect expect = StepExpect::Any;
};

struct PathCase {
    const char *name;
    const char *start;  // the hosts are installed then, the application made with this gethints
    int days;
    const char *gethints;
    std::vector<ScriptStep> steps;
};

std::vector<std::string> add(const std::string &id, std::vector<std::string> more = {}) {
    std::vector<std::string> words = {"hint", "add", kApp, "--id", id, "--line1", "About " + id,
                                      "--url", "http://shop.example/" + id};
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

std::vector<std::string> with(std::vector<std::string> words, std::vector<std::string> more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

const PathCase kPaths[] = {
    // The ended copy's end, tomorrow at UTC+14, is later than the hint's
    // own: hosts at UTC+14 that had dropped it take it back.
    {"EndOfAHintEndingSooner", "2026-12-25 00:00", 12, "1",
     {{"2026-12-25 00:00", add("spring", {"--end", "1/2/2027"}), StepExpect::Done},
      {"2027-01-01 11:00", {"hint", "end", kApp, "--id", "spring"}}}},
    // Ended in a draft on 07-01 and published on 07-09: the end must reach
    // hosts that fetch every 7 days from the publication on.
    {"DraftEndPublishedDaysLater", "2027-06-20 00:00", 25, "7",
     {{"2027-06-20 00:00", add("news"), StepExpect::Done},
      {"2027-07-01 10:00", {"hint", "end", kApp, "--id", "news", "--draft"}, StepExpect::Done},
      {"2027-07-09 10:00", {"publish", kApp}, StepExpect::Done},
      {"2027-07-09 11:00", {"hint", "remove", kApp, "--id", "news"}}}},
    // Hosts told to come back in 30 days hear of the end when they do.
    {"GethintsLoweredAfterAnEnd", "2027-06-01 00:00", 45, "30",
     {{"2027-06-01 00:00", add("promo"), StepExpect::Done},
      {"2027-06-05 10:00", {"hint", "end", kApp, "--id", "promo"}, StepExpect::Done},
      {"2027-06-05 10:05", {"options", "set", kApp, "gethints=1"}, StepExpect::Done},
      {"2027-06-07 10:00", {"hint", "remove", kApp, "--id", "promo"}}}},
    // An end date moved into the past takes the hint off hosts as hint end
    // does; their copies end in 2099.
    {"EndMovedIntoThePast", "2027-06-01 00:00", 25, "7",
     {{"2027-06-01 00:00", add("sale", {"--end", "12/31/2099"}), StepExpect::Done},
      {"2027-06-10 10:00", {"hint", "update", kApp, "--id", "sale", "--end", "6/1/2027"}},
      {"2027-06-10 10:05", {"hint", "remove", kApp, "--id", "sale"}}}},
    // Hosts hold a hint that never ends: removing its application leaves
    // them a feed that answers 404.
    {"ApplicationRemovedWithALiveHint", "2027-06-01 00:00", 20, "7",
     {{"2027-06-01 00:00", add("forever"), StepExpect::Done}, {"2027-06-10 10:00", {"app", "remove", kApp}}}},
    // Version 1 is the newest: restoring it must not undo the hint end and
    // the hint add made since without a draft.
    {"RestoreOfTheNewestVersion", "2027-06-01 00:00", 25, "1",
     {{"2027-06-01 00:00", with(add("a"), {"--draft"}), StepExpect::Done},
      {"2027-06-01 00:00", with(add("b"), {"--draft"}), StepExpect::Done},
      {"2027-06-01 00:00", {"publish", kApp}, StepExpect::Done},
      {"2027-06-05 10:00", {"hint", "end", kApp, "--id", "b"}, StepExpect::Done},
      {"2027-06-05 10:05", add("c"), StepExpect::Done},
      {"2027-06-12 10:00", {"restore", kApp, "--version", "1"}, StepExpect::Done},
      {"2027-06-12 10:05", {"publish", kApp}}}},
    // The library reads 2/30 as 3/2: serve and feed show must agree on
    // whether it is still served.
    {"EndOnTheThirtiethOfFebruary", "2027-02-20 00:00", 14, "1",
     {{"2027-02-20 00:00", add("leap", {"--end", "2/30/2027"}), StepExpect::Done}}},
    // The ended copy of a hint that starts in 2099 ends tomorrow, before
    // its start: that warning must not hold back the next ordinary change.
    {"EndOfAScheduledHint", "2027-06-01 00:00", 20, "7",
     {{"2027-06-01 00:00", add("soon", {"--start", "1/1/2099"}), StepExpect::Done},
      {"2027-06-10 10:00", {"hint", "end", kApp, "--id", "soon"}, StepExpect::Done},
      {"2027-06-11 10:00", add("other"), StepExpect::Done}}},
    // Once the ended copy's serving is over, hint remove is allowed; a host
    // at UTC-12 that took the copy in its last hours keeps it two days more.
    {"RemoveOnceTheEndedCopyIsNoLongerServed", "2027-06-01 00:00", 12, "1",
     {{"2027-06-01 00:00", add("last"), StepExpect::Done},
      {"2027-06-05 10:00", {"hint", "end", kApp, "--id", "last"}, StepExpect::Done},
      {"2027-06-06 10:00", {"hint", "remove", kApp, "--id", "last"}}}},
    // Hosts that fetch every 7 days keep the end they took, 2099, until
    // they fetch again: an end moved sooner than that cannot reach them.
    {"EndMovedSoonerThanHostsFetch", "2027-06-01 00:00", 15, "7",
     {{"2027-06-01 00:00", add("soon", {"--end", "12/31/2099"}), StepExpect::Done},
      {"2027-06-05 10:00", {"hint", "update", kApp, "--id", "soon", "--end", "6/8/2027"}}}},
    // What the publisher does right: an end reaches every host within the
    // days it serves the ended copy, and the hint is removed well after.
    {"EndAndRemovalAtSteadyGethints", "2027-06-01 00:00", 20, "7",
     {{"2027-06-01 00:00", add("steady"), StepExpect::Done},
      {"2027-06-05 10:00", {"hint", "end", kApp, "--id", "steady"}, StepExpect::Done},
      {"2027-06-15 10:00", {"hint", "remove", kApp, "--id", "steady"}, StepExpect::Done}}},
};

void PrintTo(const PathCase &path, std::ostream *out) { *out << path.name; }

class PublisherPath : public testing::TestWithParam<PathCase> {};

TEST_P(PublisherPath, EveryHostSeesWhatThePublisherSays) {
    const PathCase &path = GetParam();
    const int64_t start = utc_time(path.start);
    std::vector<TimedStep> steps = {
        step_at(start, {"app", "add", kApp}, StepExpect::Done),
        step_at(start,
                {"options", "set", kApp, "url=feeds.example/feed", "cgi=feeds.example/report",
                 std::string("gethints=") + path.gethints},
                StepExpect::Done)};
    for (const ScriptStep &step : path.steps) steps.push_back(step_at(utc_time(step.at), step.words, step.expect));
    const SimulationResult result = run_simulation({kApp, start, path.days, 200, 1}, steps, publishers_word());
    EXPECT_TRUE(result.first_failure.empty()) << summary(result);
}

INSTANTIATE_TEST_SUITE_P(Paths, PublisherPath, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

// Check d hears the publisher's word: one that says no host holds
// anything after now fails as soon as a host holds a hint.
TEST(HoldsUntil, AHintHeldPastThePublishersWordFails) {
    const int64_t start = utc_time("2027-06-01 00:00");
    const std::vector<TimedStep> steps = {
        step_at(start, {"app", "add", kApp}, StepExpect::Done),
        step_at(start, {"options", "set", kApp, "url=feeds.example/feed", "cgi=feeds.example/report"},
                StepExpect::Done),
        step_at(start, add("held"), StepExpect::Done)};
    const HoldsUntil nothing_after_now = [](Database &, const std::string &, const std::string &, int64_t now) {
        return now - 1;
    };
    const SimulationResult result = run_simulation({kApp, start, 2, 30, 1}, steps, nothing_after_now);
    EXPECT_EQ(result.failures.size(), 1u) << summary(result);
    EXPECT_TRUE(result.failures.count("d: held after the publisher's until")) << summary(result);
}

}  // namespace
