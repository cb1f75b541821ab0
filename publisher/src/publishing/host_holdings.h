// What hosts may hold of an application's hints: the one place that knows
// it, computed from every version its feed was served in and the clock.
//
// A host keeps a stored hint until its own end date. It replaces its copy
// only with one of the same id whose end is after the host's today, and it
// fetches the feed when gethints days of its own calendar have passed since
// it last did (gethints 0: every session, taken as every day). A hint left
// out of the feed therefore stays on hosts; the publisher takes it off them
// by serving an ended copy, long enough for every host to fetch it once,
// with an end every host takes and none later than one they already hold.
#ifndef VELMORA_PUBLISHER_HOST_HOLDINGS_H
#define VELMORA_PUBLISHER_HOST_HOLDINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "publishing/feed_timing.h"
#include "publishing/refusal.h"
#include "publishing/served_versions.h"

// One hint ever served, as hosts may hold it.
struct HintHolding {
    StoredHint served;             // as last served live: its texts, start and end as given
    int64_t first_served = 0;      // the time of the version that first served it
    DayNumber held_end = 0;        // the latest end any served copy gave
    DayNumber own_end = 0;         // the end it was last served with live
    DayNumber cap = 0;             // no ended copy ends later: an end every host may still take back is earlier
    uint32_t gethints = 0;         // the largest served since it was first served
    bool live = false;             // the version in force serves it live
    // Being taken off hosts: since the version that ended it, left it out or
    // moved its end earlier than hosts hold, with that new end (none when
    // ended or left out).
    std::optional<int64_t> taken_off_since;
    std::optional<DayNumber> new_end;
};

// Until when the ended copy of a hint being taken off hosts is served:
// gethints + 1 days from the version that began it, within which every host
// fetches once.
int64_t ended_copy_served_until(const HintHolding &hint);

// A hint as the feed carries it.
struct FeedEntry {
    HintTexts hint;           // its end as written
    bool ended_copy = false;  // the publisher's copy to take it off hosts, not the hint as given
};

// When the feed changes by the clock alone, with no new version.
struct FeedTimes {
    int64_t last_change;  // the latest such time at or before now; INT64_MIN when none
    int64_t next_change;  // the earliest after now; INT64_MAX when none
};

class HostHoldings {
public:
    HostHoldings() = default;
    // versions oldest first; the last one is in force at now.
    HostHoldings(const std::vector<ServedVersion> &versions, int64_t now);

    int64_t now() const { return now_; }
    // When the version in force began to be served; INT64_MIN when none was.
    int64_t in_force_since() const { return in_force_since_; }
    // Of the version in force.
    const StoredOptions &options() const { return options_; }
    // Each hint hosts may hold or the feed carries, in feed order.
    const std::vector<HintHolding> &hints() const { return hints_; }
    const HintHolding *find(const std::string &id) const;

    // What the feed carries at now, in its order.
    std::vector<FeedEntry> feed() const;
    std::optional<FeedEntry> entry(const std::string &id) const;
    // The hints the feed carries as they are given.
    size_t live_hints() const;
    FeedTimes feed_times() const;

    // Until when a host that keeps to its download schedule may hold the
    // hint (seconds since 1970; INT64_MAX: for ever); none once no host can.
    std::optional<int64_t> holds_until(const std::string &id) const;
    // The same, also once it is past; none for a hint forgotten or never held.
    std::optional<int64_t> held_until(const std::string &id) const;

    // The database may forget a hint, or an application, only once no host
    // may hold it; else until when they may.
    Refusable<> judge_removal(const std::string &id) const;
    Refusable<> judge_application_removal(const std::string &application) const;
    // A version served from now on may move a hint's end earlier than the
    // one served only to a date every host hears of before it comes.
    Refusable<> judge_ends(const FeedSnapshot &next) const;

private:
    void serve(const ServedVersion &version);
    HintHolding *holding(const std::string &id);

    int64_t now_ = 0;
    int64_t in_force_since_ = INT64_MIN;
    StoredOptions options_;
    std::vector<HintHolding> hints_;
};

// What hosts may hold at now, from the application's versions; and as
// they would with next served from now on.
HostHoldings holdings_of(Database &database, const std::string &application, int64_t now);
HostHoldings holdings_with(Database &database, const std::string &application, const FeedSnapshot &next,
                           int64_t now);

// "hosts may hold it until ...", as the front ends say it beside a hint.
std::string holds_until_text(const HostHoldings &holdings, const std::string &id);

#endif  // VELMORA_PUBLISHER_HOST_HOLDINGS_H
