// Many hosts of one application against the feed velmora-publish serves,
// through a campaign of changes made with its verbs, on a clock the
// simulation moves: what the publisher promises a host developer, checked
// at every simulated hour on every host.
//
//   a. No host shows a hint on or after the end date the publisher last
//      served for it as its own (not as an ended copy), judged in the
//      host's zone.
//   b. A hint the publisher was told to end (hint end, an end date moved
//      past in every zone, left out of a published draft or restored
//      version, app remove) is gone from a host by the end of the second
//      day after the host's first download following the end: one feed
//      serves every zone, and a host takes an ended copy while its end is
//      after the host's today, so a host at UTC-12 may keep it two days.
//      The ended copy is served until the hosts that fetch least often
//      have fetched; a host that takes it again meanwhile is held to the
//      same two days from that download, for a copy that ends within them.
//      A host that has not downloaded since cannot have heard of it. The
//      end stands until a verb names the hint again (hint add or update,
//      or the publish of a draft they changed): a restore brings no ended
//      hint back.
//   c. After a hint remove or app remove that succeeded, no host holds the
//      hint.
//   d. When the publisher says until when hosts may hold a hint, no host
//      holds it later (a hook, unset until the publisher has such a
//      function).
//
// Also, at every change and every hour, serve's answer equals feed show
// at the same instant, and a step that must be accepted is.
#ifndef VELMORA_TESTS_SIMULATION_HOST_SIMULATION_H
#define VELMORA_TESTS_SIMULATION_HOST_SIMULATION_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "publisher_at_clock.h"

enum class StepExpect {
    Any,   // a refusal is fine
    Done,  // the publisher must accept it
};

struct CampaignStep {
    std::vector<std::string> words;  // velmora-publish's words; --db is added
    StepExpect expect = StepExpect::Any;
};

// A step at a time, made at that instant from what the publisher holds
// then; no step when make answers none.
struct TimedStep {
    int64_t at;  // seconds since 1970, UTC
    std::function<std::optional<CampaignStep>(PublisherAtClock &publisher, int64_t now)> make;
};

TimedStep step_at(int64_t at, std::vector<std::string> words, StepExpect expect = StepExpect::Any);

struct SimulationSetup {
    std::string application;
    int64_t start;  // seconds since 1970, UTC: the hosts are installed then
    int days;
    int hosts;      // spread over host_zones() in turn
    uint64_t seed;  // of the minute of the day each host starts at
};

// The publisher's word on a hint: the time after which no host may hold
// it (INT64_MAX: it may be held for ever).
using HoldsUntil =
    std::function<int64_t(Database &database, const std::string &application, const std::string &id, int64_t now)>;

// How much a run checked: of its host-hours, those on which each check had
// something to judge (a: a hint shown with an end served as its own; b: a
// hint held that the host has heard was ended; c: a hint held; d: a hint
// held of which the publisher gave its word), and the instants at which
// serve's answer was compared with feed show.
struct SimulationChecks {
    size_t hours = 0, host_hours = 0;
    size_t a = 0, b = 0, c = 0, d = 0;
    size_t serve_compared = 0;

    size_t total() const { return a + b + c + d; }
};

struct SimulationResult {
    std::string first_failure;               // the story of the first failing instant; empty when none
    std::map<std::string, size_t> failures;  // by check: how many host-hours (or instants) failed
    std::vector<std::string> first_of_each;  // the first story of each check, in the order found
    size_t steps = 0, refused_steps = 0, downloads = 0;
    SimulationChecks checked;
};

// One line of a run's figures: hosts, zones, days, seeds, simulated hours,
// feed downloads, the host-hours each check judged and their total, and
// the failures by check ("none" when none). results are the runs of seeds,
// each of setup with its own seed.
std::string simulation_figures(const SimulationSetup &setup, const std::vector<uint64_t> &seeds,
                               const std::vector<SimulationResult> &results);

// Runs the steps (in time order) over setup.days from setup.start, the
// application's feed read as the library reads it. holds_until may be
// empty: check d is then not made.
SimulationResult run_simulation(const SimulationSetup &setup, const std::vector<TimedStep> &steps,
                                const HoldsUntil &holds_until = {});

// Seconds since 1970 of "YYYY-MM-DD HH:MM", UTC.
int64_t utc_time(const std::string &text);

#endif  // VELMORA_TESTS_SIMULATION_HOST_SIMULATION_H
