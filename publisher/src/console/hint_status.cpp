#include "console/hint_status.h"

#include <algorithm>

#include "feed/feed_values.h"
#include "publishing/feed_timing.h"

namespace {

std::optional<DateSpan> span_of(const HintDate &date) {
    if (date.month == 0 || date.year == INVALID_YEAR) return std::nullopt;
    return DateSpan{date_begins_at_utc_offset(date, kLatestZone), date_begins_at_utc_offset(date, kEarliestZone)};
}

}  // namespace

HintStatus hint_status(const StoredHint &hint, const HostHoldings &holdings) {
    const int64_t now = holdings.now();
    const HintDate start = parse_feed_date(hint.start.c_str(), DateVariant::Start);
    const HintDate end = parse_feed_date(hint.end.c_str(), DateVariant::End);
    HintStatus status{HintState::Live, span_of(start), span_of(end), ""};
    if (start.year == INVALID_YEAR || end.year == INVALID_YEAR) {
        status.state = HintState::Invalid;
        status.invalid = start.year == INVALID_YEAR ? "start" : "end";
        return status;
    }
    const std::optional<FeedEntry> served = holdings.entry(hint.id);
    if (served) {
        status.shown_until = holdings.holds_until(hint.id).value_or(now);
        if (served->ended_copy) status.ended_copy_end = served->hint.end;
    } else {
        // Held by no host any longer: until it was, or at the latest now.
        const std::optional<int64_t> held = holdings.held_until(hint.id);
        status.shown_until = std::min(held ? *held : status.end ? status.end->last : now, now);
    }
    if (!served)
        status.state = HintState::Ended;
    else if (served->ended_copy || hint.ended || (status.end && now >= status.end->first))
        status.state = HintState::Ending;
    else if (status.start && now < status.start->first)
        status.state = HintState::Scheduled;
    else if (status.start && now < status.start->last)
        status.state = HintState::Starting;
    return status;
}

const char *hint_state_name(HintState state) {
    switch (state) {
    case HintState::Invalid: return "invalid date";
    case HintState::Scheduled: return "scheduled";
    case HintState::Starting: return "starting";
    case HintState::Live: return "live";
    case HintState::Ending: return "ending";
    case HintState::Ended: return "ended";
    }
    return "";
}

const char *hint_state_meaning(HintState state) {
    switch (state) {
    case HintState::Invalid: return "the library would refuse the hint";
    case HintState::Scheduled: return "its start has begun for no host yet";
    case HintState::Starting: return "begun for some hosts, not yet for all";
    case HintState::Live: return "begun for every host, ended for none";
    case HintState::Ending: return "ended for some hosts, or ended and served to take it off them";
    case HintState::Ended: return "no longer served";
    }
    return "";
}
