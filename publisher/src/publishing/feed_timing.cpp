#include "publishing/feed_timing.h"

#include <algorithm>
#include <ctime>

#include "feed/feed_values.h"

namespace {

constexpr int64_t kDay = 24 * 60 * 60;

HintDate date_of(int64_t utc_seconds) {
    const time_t seconds = static_cast<time_t>(utc_seconds);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    return {static_cast<uint8_t>(parts.tm_mon + 1), static_cast<uint8_t>(parts.tm_mday), parts.tm_year};
}

bool on_or_after(const HintDate &a, const HintDate &b) {
    if (a.year != b.year) return a.year > b.year;
    if (a.month != b.month) return a.month > b.month;
    return a.day >= b.day;
}


// Takes each time into last (at or before now) or next (after it).
struct FeedTimesTaker {
    int64_t now;
    FeedTimes times{INT64_MIN, INT64_MAX};
    void take(int64_t time) {
        if (time <= now)
            times.last_change = std::max(times.last_change, time);
        else
            times.next_change = std::min(times.next_change, time);
    }
};

}  // namespace

int64_t date_begins_at_utc_offset(const HintDate &date, int hours) {
    struct tm parts {};
    parts.tm_year = date.year;
    parts.tm_mon = date.month - 1;
    parts.tm_mday = date.day;
    return static_cast<int64_t>(timegm(&parts)) - int64_t{hours} * 60 * 60;
}

HintDate date_at_utc_offset(int64_t now, int hours) { return date_of(now + int64_t{hours} * 60 * 60); }

HintDate ended_hint_end_date(int64_t now) { return date_of(now + int64_t{kLatestZone} * 60 * 60 + kDay); }

bool ended_everywhere(const HintDate &end, int64_t now) {
    if (end.month == 0 || end.year == INVALID_YEAR) return false;
    return on_or_after(date_at_utc_offset(now, kEarliestZone), end);
}

int64_t ended_hint_serving_seconds(uint32_t gethints) { return int64_t{std::max<uint32_t>(gethints, 1)} * kDay; }

bool hint_served(const StoredHint &hint, uint32_t gethints, int64_t now) {
    if (ended_everywhere(parse_feed_date(hint.end.c_str(), DateVariant::End), now)) return false;
    return !hint.ended_at || now < *hint.ended_at + ended_hint_serving_seconds(gethints);
}

FeedTimes served_feed_times(const std::vector<StoredHint> &hints, uint32_t gethints, int64_t now) {
    FeedTimesTaker taker{now};
    // The date at UTC+14 turns at 10:00 UTC.
    constexpr int64_t kTurn = (kDay - int64_t{kLatestZone} * 60 * 60) % kDay;
    const int64_t last_turn = now - ((now - kTurn) % kDay + kDay) % kDay;
    for (const StoredHint &hint : hints) {
        int64_t gone = INT64_MAX;
        const HintDate end = parse_feed_date(hint.end.c_str(), DateVariant::End);
        if (end.month != 0 && end.year != INVALID_YEAR) gone = date_begins_at_utc_offset(end, kEarliestZone);
        if (hint.ended_at) {
            gone = std::min(gone, *hint.ended_at + ended_hint_serving_seconds(gethints));
            for (const int64_t turn : {last_turn, last_turn + kDay})
                if (turn > *hint.ended_at && turn < gone) taker.take(turn);
        }
        if (gone != INT64_MAX) taker.take(gone);
    }
    return taker.times;
}

Refusable<> judge_hint_removal(const StoredHint &hint, uint32_t gethints, int64_t now) {
    if (ended_everywhere(parse_feed_date(hint.end.c_str(), DateVariant::End), now)) return Done{};
    if (!hint.ended_at)
        return Refusal{"hint \"" + hint.id + "\" is not ended: hosts keep their stored copy until its own end date (" +
                       hint.end + "); run hint end first"};
    const int64_t until = *hint.ended_at + ended_hint_serving_seconds(gethints);
    if (now >= until) return Done{};
    return Refusal{"hint \"" + hint.id + "\" was ended at " + utc_time_text(*hint.ended_at) +
                   "; hosts that fetch every " + std::to_string(std::max<uint32_t>(gethints, 1)) +
                   " days may still hold it until " + utc_time_text(until)};
}

std::string feed_date_text(const HintDate &date) {
    return std::to_string(date.month) + "/" + std::to_string(date.day) + "/" + std::to_string(date.year + 1900);
}

std::string utc_time_text(int64_t time) {
    const time_t seconds = static_cast<time_t>(time);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}
