#include "publishing/host_holdings.h"

#include <algorithm>
#include <map>
#include <set>

#include "publishing/application_options.h"

namespace {

constexpr DayNumber kNoDay = INT64_MIN;  // below every day: an end that is none

// When every host has passed a day: it begins last at UTC-12.
int64_t past_everywhere_from(DayNumber day) { return day_begins_at_utc_offset(day, kEarliestZone); }

// The end of the ended copy served at time: after today in every zone, but
// never later than cap, so that no host that dropped an end it held takes
// the hint back.
DayNumber ended_copy_end(const HintHolding &hint, int64_t time) {
    const DayNumber wanted = std::max(hint.new_end.value_or(kNoDay), earliest_end_every_host_takes(time));
    return std::min(hint.cap, wanted);
}

// Whether every host that keeps to its schedule fetches a copy of this end
// while it still lies ahead for it: each fetches within gethints + 1 days,
// during which the earliest end every host takes must not pass it.
bool every_host_hears_of(DayNumber end, int64_t time, uint32_t gethints) {
    return end != kNeverDay && end >= earliest_end_every_host_takes(time) + int64_t{gethints} + 1;
}

DayNumber earliest_end_heard_in_time(int64_t time, uint32_t gethints) {
    return earliest_end_every_host_takes(time) + int64_t{gethints} + 1;
}

int64_t holds_until(const HintHolding &hint) {
    if (!hint.taken_off_since) return past_everywhere_from(hint.own_end);
    // Such a host never fetches again: it keeps what it took.
    if (hint.gethints > kDaysClamp) return past_everywhere_from(hint.held_end);
    const int64_t until = past_everywhere_from(ended_copy_end(hint, ended_copy_served_until(hint) - 1));
    return hint.live ? std::max(until, past_everywhere_from(hint.own_end)) : until;
}

std::optional<FeedEntry> entry_at(const HintHolding &hint, int64_t time) {
    FeedEntry entry{hint.served, false};
    if (hint.taken_off_since && time < ended_copy_served_until(hint) && time < past_everywhere_from(hint.cap)) {
        const DayNumber end = ended_copy_end(hint, time);
        if (!hint.live || end != hint.own_end) {
            entry.hint.end = feed_day_text(end);
            entry.ended_copy = true;
        }
        return entry;
    }
    if (hint.live && time < past_everywhere_from(hint.own_end)) return entry;
    return std::nullopt;
}

bool same_entry(const std::optional<FeedEntry> &a, const std::optional<FeedEntry> &b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->hint.end == b->hint.end && a->ended_copy == b->ended_copy);
}

// The moments after since at which the hint's entry may change by the
// clock: its own end passing everywhere, and while it is taken off, the end
// of that serving, its cap passing, and each turn of the date at UTC+14.
std::vector<int64_t> change_candidates(const HintHolding &hint, int64_t since) {
    std::vector<int64_t> times;
    if (hint.own_end != kNeverDay) times.push_back(past_everywhere_from(hint.own_end));
    if (hint.taken_off_since) {
        const int64_t end = std::min(ended_copy_served_until(hint), past_everywhere_from(hint.cap));
        times.push_back(ended_copy_served_until(hint));
        if (hint.cap != kNeverDay) times.push_back(past_everywhere_from(hint.cap));
        const int64_t from = std::max(since, *hint.taken_off_since);
        for (DayNumber day = day_at_utc_offset(from, kLatestZone) + 1;; day++) {
            const int64_t turn = day_begins_at_utc_offset(day, kLatestZone);
            if (turn >= end) break;
            times.push_back(turn);
        }
    }
    return times;
}

std::string until_text(int64_t until) {
    return until == INT64_MAX ? "for ever (it never ends)" : "until " + utc_time_text(until);
}

}  // namespace

// A host fetches on its local date gethints days after its last fetch, so
// within gethints + 1 days of any moment, whatever its zone and hour.
int64_t ended_copy_served_until(const HintHolding &hint) {
    return *hint.taken_off_since + (int64_t{hint.gethints} + 1) * kDaySeconds;
}

HostHoldings::HostHoldings(const std::vector<ServedVersion> &versions, int64_t now) : now_(now) {
    for (const ServedVersion &version : versions) serve(version);
}

HintHolding *HostHoldings::holding(const std::string &id) {
    for (HintHolding &hint : hints_)
        if (hint.served.id == id) return &hint;
    return nullptr;
}

const HintHolding *HostHoldings::find(const std::string &id) const {
    for (const HintHolding &hint : hints_)
        if (hint.served.id == id) return &hint;
    return nullptr;
}

void HostHoldings::serve(const ServedVersion &version) {
    const int64_t time = version.since;
    const uint32_t gethints = served_gethints(version.snapshot.options);
    // What no host can hold any longer is forgotten: served again, it is a
    // new hint to every host.
    std::erase_if(hints_, [time](const HintHolding &hint) { return ::holds_until(hint) <= time; });
    for (HintHolding &hint : hints_) hint.gethints = std::max(hint.gethints, gethints);

    std::set<std::string> served_live;
    std::map<std::string, size_t> order;  // of the version's hints
    for (const StoredHint &copy : version.snapshot.hints) {
        order.emplace(copy.id, order.size());
        const std::optional<DayNumber> end = end_day_of_text(copy.end);
        const bool readable = end && parse_feed_date(copy.start.c_str(), DateVariant::Start).year != INVALID_YEAR;
        if (copy.ended || !readable) continue;  // the library would take no such copy
        HintHolding *hint = holding(copy.id);
        if (!hint) {
            if (time >= past_everywhere_from(*end)) continue;  // no host takes it
            hints_.push_back({copy, time, *end, *end, *end, gethints, true, std::nullopt, std::nullopt});
            served_live.insert(copy.id);
            continue;
        }
        served_live.insert(copy.id);
        const bool was_live = hint->live;
        hint->served = copy;
        hint->live = true;
        if (*end >= hint->held_end) {
            hint->held_end = hint->own_end = hint->cap = *end;
            hint->taken_off_since.reset();
            hint->new_end.reset();
            continue;
        }
        // Earlier than an end hosts hold: they are told from this version
        // on when it lowers what they were told.
        const bool lowered = !was_live || *end < hint->own_end;
        if (lowered) {
            hint->taken_off_since = time;
            if (every_host_hears_of(*end, time, hint->gethints)) hint->cap = *end;
        } else {
            hint->cap = std::max(hint->cap, *end);
        }
        hint->own_end = *end;
        hint->new_end = *end;
    }
    for (HintHolding &hint : hints_) {
        if (served_live.count(hint.served.id) || !hint.live) continue;
        // Ended or left out.
        hint.live = false;
        hint.taken_off_since = time;
        hint.new_end.reset();
    }
    options_ = version.snapshot.options;
    in_force_since_ = time;
    // The version's own order, then what it no longer serves, as before.
    const auto rank = [&order](const HintHolding &hint) {
        const auto found = order.find(hint.served.id);
        return found == order.end() ? order.size() : found->second;
    };
    std::stable_sort(hints_.begin(), hints_.end(),
                     [&rank](const HintHolding &a, const HintHolding &b) { return rank(a) < rank(b); });
}

std::vector<FeedEntry> HostHoldings::feed() const {
    std::vector<FeedEntry> entries;
    for (const HintHolding &hint : hints_)
        if (std::optional<FeedEntry> entry = entry_at(hint, now_)) entries.push_back(std::move(*entry));
    return entries;
}

std::optional<FeedEntry> HostHoldings::entry(const std::string &id) const {
    const HintHolding *hint = find(id);
    return hint ? entry_at(*hint, now_) : std::nullopt;
}

size_t HostHoldings::live_hints() const {
    size_t live = 0;
    for (const FeedEntry &entry : feed()) live += !entry.ended_copy;
    return live;
}

FeedTimes HostHoldings::feed_times() const {
    FeedTimes times{INT64_MIN, INT64_MAX};
    for (const HintHolding &hint : hints_) {
        for (const int64_t time : change_candidates(hint, in_force_since_)) {
            if (time <= in_force_since_ || same_entry(entry_at(hint, time), entry_at(hint, time - 1))) continue;
            if (time <= now_)
                times.last_change = std::max(times.last_change, time);
            else
                times.next_change = std::min(times.next_change, time);
        }
    }
    return times;
}

std::optional<int64_t> HostHoldings::holds_until(const std::string &id) const {
    const std::optional<int64_t> until = held_until(id);
    if (!until || *until <= now_) return std::nullopt;
    return until;
}

std::optional<int64_t> HostHoldings::held_until(const std::string &id) const {
    const HintHolding *hint = find(id);
    if (!hint) return std::nullopt;
    return ::holds_until(*hint);
}

Refusable<> HostHoldings::judge_removal(const std::string &id) const {
    const std::optional<int64_t> until = holds_until(id);
    if (!until) return Done{};
    const HintHolding &hint = *find(id);
    if (hint.live)
        return Refusal{"hint \"" + id + "\" is not ended: hosts keep their stored copy until its own end date (" +
                       hint.served.end + "), and may hold it " + until_text(*until) + "; run hint end first"};
    return Refusal{"hint \"" + id + "\" is being taken off hosts since " + utc_time_text(*hint.taken_off_since) +
                   "; hosts that fetch every " + std::to_string(hint.gethints) + " days may still hold it " +
                   until_text(*until)};
}

Refusable<> HostHoldings::judge_application_removal(const std::string &application) const {
    std::string held;
    for (const HintHolding &hint : hints_)
        if (const std::optional<int64_t> until = holds_until(hint.served.id))
            held += (held.empty() ? "" : ", ") + ("\"" + hint.served.id + "\" ") + until_text(*until);
    if (held.empty()) return Done{};
    return Refusal{"application \"" + application + "\": hosts may still hold its hints " + held +
                   ": end them with hint end, and remove the application once no host holds any"};
}

Refusable<> HostHoldings::judge_ends(const FeedSnapshot &next) const {
    const uint32_t next_gethints = served_gethints(next.options);
    for (const StoredHint &copy : next.hints) {
        const HintHolding *hint = find(copy.id);
        const std::optional<DayNumber> end = end_day_of_text(copy.end);
        if (copy.ended || !hint || !hint->live || !end || *end >= hint->own_end) continue;
        const uint32_t gethints = std::max(hint->gethints, next_gethints);
        if (every_host_hears_of(*end, now_, gethints)) continue;
        return Refusal{"hint \"" + copy.id + "\": an end of " + feed_day_text(*end) +
                       " comes before every host hears of it: hosts that fetch every " + std::to_string(gethints) +
                       " days show it until they next fetch; give an end of " +
                       feed_day_text(earliest_end_heard_in_time(now_, gethints)) +
                       " or later, or take it off hosts with hint end"};
    }
    return Done{};
}

HostHoldings holdings_of(Database &database, const std::string &application, int64_t now) {
    return HostHoldings(served_versions(database, application), now);
}

HostHoldings holdings_with(Database &database, const std::string &application, const FeedSnapshot &next,
                           int64_t now) {
    std::vector<ServedVersion> versions = served_versions(database, application);
    versions.push_back({now, next});
    return HostHoldings(versions, now);
}

std::string holds_until_text(const HostHoldings &holdings, const std::string &id) {
    const std::optional<int64_t> until = holdings.holds_until(id);
    if (!until) return "no host holds it";
    return "hosts may hold it " + until_text(*until);
}
