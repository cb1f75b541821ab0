// A hint as the console shows it on its schedule: live, scheduled or ended
// by the publisher's UTC clock, with the span in which its dates begin for
// hosts from UTC+14 to UTC-12, each of which reads them in its own time.
#ifndef VELMORA_PUBLISHER_CONSOLE_HINT_STATUS_H
#define VELMORA_PUBLISHER_CONSOLE_HINT_STATUS_H

#include <cstdint>
#include <optional>
#include <string>

#include "database/database.h"
#include "publishing/host_holdings.h"

enum class HintState {
    Invalid,    // a date the library reads as invalid: it refuses the hint
    Scheduled,  // its start has begun for no host yet
    Starting,   // live for hosts east of the date line, not yet west
    Live,
    Ending,     // ended for some hosts, or served as ended to take it off them
    Ended,      // no longer served
};

// When a date begins: first at UTC+14, last at UTC-12 (seconds since 1970).
struct DateSpan {
    int64_t first;
    int64_t last;
};

struct HintStatus {
    HintState state;
    std::optional<DateSpan> start;  // for a real start date
    std::optional<DateSpan> end;    // for a real end date
    std::string invalid;            // which date is invalid, for Invalid
};

// By what hosts may hold, served as holdings says at its now.
HintStatus hint_status(const StoredHint &hint, const HostHoldings &holdings);

// "live", "scheduled", ... as the page says it.
const char *hint_state_name(HintState state);

// What the state means, as a legend says it.
const char *hint_state_meaning(HintState state);

// What an end date means to the library, beside every end date shown.
inline constexpr char kEndDateMeaning[] = "a hint is last shown the day before its end date, in each host's own time";

#endif  // VELMORA_PUBLISHER_CONSOLE_HINT_STATUS_H
