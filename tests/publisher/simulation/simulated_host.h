// One host of the library, played without library state: its stored hints,
// which of them are listed, the settings of the last options block it
// applied and its last download date, changed only by the library's own
// rules (the download rule, the scanner and the values, the admission rule)
// at the clock and zone the caller has set (set_clock).
//
// A host starts once a day, at a minute of its local day: a start lists the
// stored hints that have started and drops the expired ones, as the
// library's start does, and then downloads when the download rule says so.
// gethints 0 (every session) is thus a download every day.
#ifndef VELMORA_TESTS_SIMULATION_SIMULATED_HOST_H
#define VELMORA_TESTS_SIMULATION_SIMULATED_HOST_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/hint_date.h"
#include "core/hint_record.h"
#include "core/settings.h"
#include "host_zones.h"

struct StoredCopy {
    HintRecord record;
    bool listed;  // in the running session's list
};

class SimulatedHost {
public:
    // Installed with the feed address and gethints the host developer gave
    // to init; nothing stored yet.
    SimulatedHost(const HostZone &zone, int start_minute, const std::string &application, uint8_t gethints);

    const HostZone &zone() const { return *zone_; }
    int start_minute() const { return start_minute_; }  // of the local day

    // A start: expired stored hints are deleted, started ones listed.
    void start();
    // Whether this start downloads, by the library's rule.
    bool download_due() const;
    // A download run: answer is the whole HTTP answer of the feed request,
    // or null when none came with 200 OK (the date then stays).
    void download(const std::string *answer);

    // What the host holds: a stored copy that it has not yet dropped, one
    // whose end date has not come. A copy whose end has come is deleted at
    // the next start and never listed again, so it counts as gone.
    bool holds(const std::string &id) const;
    // What the host's rotation may show: listed, started and not expired.
    bool shows(const std::string &id) const;
    // The ids of both, as of the last look.
    const std::vector<std::string> &held() const { return held_; }
    const std::vector<std::string> &shown() const { return shown_; }
    // Judges held and shown afresh at the clock set: after each start and
    // download, and when the host's date turns.
    void look();

    const std::map<std::string, StoredCopy> &stored() const { return stored_; }
    const Options &options() const { return options_; }
    const HintDate &last_download_date() const { return last_download_; }

private:
    const HostZone *zone_;
    int start_minute_;
    std::string application_;
    Options options_;
    HintDate last_download_ = {};
    std::map<std::string, StoredCopy> stored_;
    std::vector<std::string> held_, shown_;
};

// M/D/YYYY, or "never"/"now" for no date, "invalid" for the invalid one.
std::string date_text(const HintDate &date, const char *none = "never");

#endif  // VELMORA_TESTS_SIMULATION_SIMULATED_HOST_H
