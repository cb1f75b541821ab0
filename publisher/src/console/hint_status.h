// A hint as the console shows it on its schedule: live, scheduled or ended
// by the publisher's UTC clock, with the span in which its dates begin for
// hosts from UTC+14 to UTC-12, each of which reads them in its own time,
// and until when hosts show it, which for a hint being taken off them is
// not its own end.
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
    // When the last host that keeps to its schedule stops showing it, as
    // holdings has it: INT64_MAX for never; at or before now once Ended.
    int64_t shown_until = INT64_MAX;
    // The end of the copy the feed serves now to take it off hosts; empty
    // when the feed carries the hint as given, or not at all.
    std::string ended_copy_end;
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
