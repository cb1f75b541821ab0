#include "host_simulation.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <set>

#include "core/hint_date.h"
#include "feed/feed_scanner.h"
#include "feed/feed_values.h"
#include "host_zones.h"
#include "publishing/code_page.h"
#include "simulated_host.h"
#include "simulation_random.h"
#include "test_platform.h"

namespace {

constexpr int64_t kDay = 24 * 60 * 60;
constexpr int64_t kHour = 60 * 60;
constexpr size_t kRecentSteps = 10;

// What the simulation knows of one hint: what was served, and what the
// publisher was told.
struct HintNotes {
    bool served_live = false;  // served as its own, not as an ended copy
    HintDate own_end = {};     // the end it was last served with as its own; no date: never
    int64_t own_end_since = 0;
    bool in_feed = false;
    HintDate served_start = {}, served_end = {};  // in the last feed that carried it
    int64_t served_since = 0;
    std::optional<int64_t> told_at;  // told to end
    std::string told_by;
    std::optional<int64_t> removed_at;  // the publisher took it out: no host holds it, it says
    std::string removed_by;
    std::optional<int64_t> holds_until;  // the publisher's last word on it (check d)
};

struct HostLife {
    SimulatedHost host;
    int number;
    size_t zone;
    // Of each hint told to end: the host's date at its first download after.
    std::map<std::string, HintDate> heard;
    int64_t next_start;
    int64_t next_midnight;
};

struct DoneStep {
    int64_t at;
    std::string words;
    int status;
    std::string said;  // its first line of output or error
};

enum class EventKind { Step, Midnight, Start, Check };  // the order at one instant

struct Event {
    int64_t at;
    EventKind kind;
    size_t index;
};

bool real_date(const HintDate &date) { return date.month != 0 && date.year != INVALID_YEAR; }

bool same_date(const HintDate &a, const HintDate &b) {
    return a.month == b.month && a.day == b.day && a.year == b.year;
}

// days_until in one zone, kept while that zone's date stays: a host's
// checks ask the same few dates every hour.
class ZoneDays {
public:
    explicit ZoneDays(const HostZone &zone) : zone_(&zone) {}

    void at(int64_t now) {
        if (now == now_) return;
        now_ = now;
        set_clock(now, *zone_);
        HintDate today = {};
        date_today(&today);
        if (!same_date(today, today_)) days_.clear();
        today_ = today;
    }
    int32_t until(const HintDate &date) {
        const int64_t key = (int64_t{date.year} << 16) | (date.month << 8) | date.day;
        const auto found = days_.find(key);
        if (found != days_.end()) return found->second;
        set_clock(now_, *zone_);
        return days_[key] = days_until(date);
    }

private:
    const HostZone *zone_;
    int64_t now_ = 0;
    HintDate today_ = {};
    std::map<int64_t, int32_t> days_;
};

std::string words_text(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) {
        const bool plain = !word.empty() && word.find_first_of(" \"'") == std::string::npos;
        text += (text.empty() ? "" : " ") + (plain ? word : "\"" + word + "\"");
    }
    return text;
}

std::string first_line(const std::string &text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.size() > 160 ? line.substr(0, 160) + "..." : line;
}

std::string minute_text(int minute) {
    char text[8];
    snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
    return text;
}

// The first instant at or after from when the local clock of zone shows
// minute of its day.
int64_t next_local_minute(int64_t from, const HostZone &zone, int minute) {
    const int64_t offset = int64_t{zone.offset_minutes} * 60;
    const int64_t local = from + offset;
    int64_t wanted = local - ((local % kDay) + kDay) % kDay + int64_t{minute} * 60;
    if (wanted < local) wanted += kDay;
    return wanted - offset;
}

// The hints of a feed text, read as the library reads them.
struct ServedHint {
    std::string id;
    HintDate start, end;
};

std::vector<ServedHint> served_hints(const std::string &application, const std::string &body) {
    struct Reading {
        std::vector<ServedHint> hints;
    } reading;
    if (body.empty()) return {};
    FILE *feed = fmemopen(const_cast<char *>(body.data()), body.size(), "r");
    if (!feed) return {};
    const FeedSink sink = {&reading, [](void *, const Options &) {},
                           [](void *context, const HintRecord &hint) {
                               static_cast<Reading *>(context)->hints.push_back(
                                   {hint.id, hint.start_date, hint.end_date});
                               return FeedVerdict::Listed;
                           }};
    FeedValues values(application.c_str(), sink);
    feed_scan(feed, feed_value_actions(), &values, nullptr);
    fclose(feed);
    return reading.hints;
}

class Simulation {
public:
    Simulation(const SimulationSetup &setup, const HoldsUntil &holds_until) : setup_(setup), holds_until_(holds_until) {
        for (const HostZone &zone : host_zones()) zone_days_.emplace_back(zone);
        const Refusable<std::string> bytes = code_page_bytes(setup.application, kDefaultCodePage);
        name_bytes_ = bytes ? *bytes : setup.application;
        SimulationRandom random(setup.seed);
        for (int number = 0; number < setup.hosts; number++) {
            const size_t zone = static_cast<size_t>(number) % host_zones().size();
            const int minute = random.below(24 * 60);
            const HostZone &where = host_zones()[zone];
            hosts_.push_back({SimulatedHost(where, minute, setup.application, 7), number, zone, {},
                              next_local_minute(setup.start, where, minute), next_local_minute(setup.start, where, 0)});
        }
    }

    SimulationResult run(std::vector<TimedStep> steps) {
        std::stable_sort(steps.begin(), steps.end(),
                         [](const TimedStep &a, const TimedStep &b) { return a.at < b.at; });
        size_t next_step = 0;
        for (int day = 0; day < setup_.days; day++) {
            const int64_t day_start = setup_.start + day * kDay, day_end = day_start + kDay;
            std::vector<Event> events;
            for (; next_step < steps.size() && steps[next_step].at < day_end; next_step++)
                events.push_back({steps[next_step].at, EventKind::Step, next_step});
            for (size_t i = 0; i < hosts_.size(); i++) {
                for (; hosts_[i].next_start < day_end; hosts_[i].next_start += kDay)
                    events.push_back({hosts_[i].next_start, EventKind::Start, i});
                for (; hosts_[i].next_midnight < day_end; hosts_[i].next_midnight += kDay)
                    events.push_back({hosts_[i].next_midnight, EventKind::Midnight, i});
            }
            for (int hour = 0; hour < 24; hour++) events.push_back({day_start + hour * kHour, EventKind::Check, 0});
            std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
                return a.at != b.at ? a.at < b.at : a.kind < b.kind;
            });
            for (const Event &event : events) {
                switch (event.kind) {
                    case EventKind::Step: take_step(steps[event.index], event.at); break;
                    case EventKind::Midnight: turn_of_day(hosts_[event.index], event.at); break;
                    case EventKind::Start: start_host(hosts_[event.index], event.at); break;
                    case EventKind::Check: check_hour(event.at); break;
                }
            }
        }
        return result_;
    }

private:
    // --- the publisher ---

    std::map<std::string, StoredHint> stored_hints() {
        std::map<std::string, StoredHint> hints;
        for (StoredHint &hint : publisher_.database().hints(setup_.application)) hints[hint.id] = hint;
        return hints;
    }

    bool past_everywhere(const std::string &end, int64_t now) {
        const HintDate date = parse_feed_date(end.c_str(), DateVariant::End);
        if (!real_date(date)) return false;
        set_clock(now, host_zones().front());  // UTC-12, where a date comes last
        return days_until(date) <= 0;
    }

    void take_step(const TimedStep &timed, int64_t now) {
        const std::optional<CampaignStep> step = timed.make(publisher_, now);
        if (!step) return;
        const std::map<std::string, StoredHint> before = stored_hints();
        const VerbAnswer answer = publisher_.run(now, step->words);
        result_.steps++;
        if (answer.status != 0) result_.refused_steps++;
        recent_.push_back({now, words_text(step->words), answer.status,
                           first_line(answer.status == 0 && !answer.out.empty() ? answer.out : answer.err)});
        if (recent_.size() > kRecentSteps) recent_.pop_front();
        if (step->expect == StepExpect::Done && answer.status != 0 && wants_story("step refused")) {
            record_story("step refused", now,
                         "a step that the publisher must accept was refused (status " +
                             std::to_string(answer.status) + "):\n  " + words_text(step->words) + "\n" +
                             indented(answer.err) + recent_text());
        }
        if (answer.status == 0) note_changes(now, before, stored_hints(), words_text(step->words), named(step->words));
        compare_serve_and_show(now);
    }

    // The hints a change that succeeded named for the served feed: a hint
    // add or update, or those named in the draft that a publish serves.
    std::set<std::string> named(const std::vector<std::string> &words) {
        if (words.empty()) return {};
        const auto flag = [&words](const char *name) { return std::find(words.begin(), words.end(), name); };
        const bool draft = flag("--draft") != words.end();
        const auto id = flag("--id");
        std::set<std::string> ids;
        if (words.size() >= 2 && words[0] == "hint" && (words[1] == "add" || words[1] == "update") &&
            id != words.end() && id + 1 != words.end())
            (draft ? named_in_draft_ : ids).insert(*(id + 1));
        if (words[0] == "publish") ids.swap(named_in_draft_);
        if (words[0] == "restore" || (words[0] == "draft" && words.size() >= 2 && words[1] == "discard"))
            named_in_draft_.clear();
        return ids;
    }

    // What the change told the publisher: hints that were live and are now
    // gone, ended or past their end everywhere were told to end; hints
    // taken out of the database are, the publisher says, on no host; a hint
    // the change named and left live is no longer ended.
    void note_changes(int64_t now, const std::map<std::string, StoredHint> &before,
                      const std::map<std::string, StoredHint> &after, const std::string &by,
                      const std::set<std::string> &named) {
        for (const auto &[id, hint] : before) {
            HintNotes &notes = notes_[id];
            const auto kept = after.find(id);
            if (kept == after.end() && !notes.removed_at) {
                notes.removed_at = now;
                notes.removed_by = by;
            }
            if (hint.ended || past_everywhere(hint.end, now) || notes.told_at) continue;
            if (kept == after.end() || kept->second.ended || past_everywhere(kept->second.end, now)) {
                notes.told_at = now;
                notes.told_by = by;
            }
        }
        for (const auto &[id, hint] : after) {
            HintNotes &notes = notes_[id];
            notes.removed_at.reset();  // back in the database
            if (!named.count(id) || !notes.told_at || hint.ended || past_everywhere(hint.end, now)) continue;
            notes.told_at.reset();
            for (HostLife &life : hosts_) life.heard.erase(id);
        }
    }

    FeedAnswer served(int64_t now) {
        const FeedAnswer answer = publisher_.feed(now, name_bytes_);
        if (answer.status != last_answer_.status || answer.body != last_answer_.body) note_served(now, answer);
        return answer;
    }

    void note_served(int64_t now, const FeedAnswer &answer) {
        last_answer_ = answer;
        std::set<std::string> carried;
        if (answer.status == 200) {
            const std::map<std::string, StoredHint> stored = stored_hints();
            for (const ServedHint &hint : served_hints(setup_.application, answer.body)) {
                HintNotes &notes = notes_[hint.id];
                carried.insert(hint.id);
                if (!notes.in_feed || !same_date(notes.served_end, hint.end) ||
                    !same_date(notes.served_start, hint.start)) {
                    notes.served_since = now;
                    notes.served_start = hint.start;
                    notes.served_end = hint.end;
                }
                notes.in_feed = true;
                const auto kept = stored.find(hint.id);
                if (kept == stored.end() || kept->second.ended) continue;
                if (!notes.served_live || !same_date(notes.own_end, hint.end)) notes.own_end_since = now;
                notes.served_live = true;
                notes.own_end = hint.end;
            }
        }
        for (auto &[id, notes] : notes_)
            if (!carried.count(id)) notes.in_feed = false;
    }

    void compare_serve_and_show(int64_t now) {
        result_.checked.serve_compared++;
        const FeedAnswer answer = served(now);
        const VerbAnswer shown = publisher_.run(now, {"feed", "show", setup_.application});
        const bool agree = answer.status == 200 ? shown.status == 0 && shown.out == answer.body : shown.status != 0;
        if (agree || !wants_story("serve differs from feed show")) return;
        record_story("serve differs from feed show", now,
                     "serve answers " + std::to_string(answer.status) + " with\n" + indented(answer.body) +
                         "feed show at the same instant exits " + std::to_string(shown.status) + " with\n" +
                         indented(shown.out) + indented(shown.err) + recent_text());
    }

    // --- the hosts ---

    void start_host(HostLife &life, int64_t now) {
        set_clock(now, life.host.zone());
        life.host.start();
        if (!life.host.download_due()) return;
        const FeedAnswer answer = served(now);
        set_clock(now, life.host.zone());
        HintDate today = {};
        date_today(&today);
        // A host that takes an ended copy again, while it is served for the
        // hosts that fetch less often, is heard anew: the copy it takes then
        // must let it go within two days too.
        for (const auto &[id, notes] : notes_) {
            if (!notes.told_at) continue;
            const int32_t copy_days = notes.in_feed ? days_until(notes.served_end) : DAYS_NO_DATE;
            if (copy_days > 0 && copy_days <= 3)
                life.heard[id] = today;
            else
                life.heard.emplace(id, today);
        }
        const std::string http = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                 "\r\nCache-Control: no-cache\r\n\r\n" + answer.body;
        set_clock(now, life.host.zone());
        life.host.download(answer.status == 200 ? &http : nullptr);
        result_.downloads++;
    }

    void turn_of_day(HostLife &life, int64_t now) {
        set_clock(now, life.host.zone());
        life.host.look();
    }

    void check_hour(int64_t now) {
        compare_serve_and_show(now);
        if (holds_until_)
            for (auto &[id, notes] : notes_)
                notes.holds_until = holds_until_(publisher_.database(), setup_.application, id, now);
        result_.checked.hours++;
        for (HostLife &life : hosts_) {
            ZoneDays &days = zone_days_[life.zone];
            days.at(now);
            result_.checked.host_hours++;
            bool judged_a = false, judged_b = false, judged_d = false;
            for (const std::string &id : life.host.shown()) {
                const HintNotes &notes = notes_[id];
                judged_a |= notes.served_live && real_date(notes.own_end);
                if (notes.served_live && real_date(notes.own_end) && days.until(notes.own_end) <= 0 &&
                    wants_story("a: shown on or after its end date"))
                    host_story("a: shown on or after its end date", now, life, id,
                               "shown on or after the end date " + date_text(notes.own_end) +
                                   " that the publisher last served for it");
            }
            if (!life.host.held().empty()) result_.checked.c++;
            for (const std::string &id : life.host.held()) {
                const HintNotes &notes = notes_[id];
                judged_b |= notes.told_at && life.heard.count(id);
                judged_d |= notes.holds_until.has_value();
                if (notes.removed_at && wants_story("c: held after it was removed"))
                    host_story("c: held after it was removed", now, life, id,
                               "held after `" + notes.removed_by + "` took it out of the publisher's database at " +
                                   time_text(*notes.removed_at, publisher_zone()) + " UTC");
                const auto heard = life.heard.find(id);
                if (notes.told_at && heard != life.heard.end() && days.until(heard->second) <= -3 &&
                    wants_story("b: kept after it was ended"))
                    host_story("b: kept after it was ended", now, life, id,
                               "kept after `" + notes.told_by + "` ended it at " +
                                   time_text(*notes.told_at, publisher_zone()) +
                                   " UTC; the host last took its ended copy, or first downloaded after that, on "
                                   "its " + date_text(heard->second));
                if (notes.holds_until && now > *notes.holds_until && wants_story("d: held after the publisher's until"))
                    host_story("d: held after the publisher's until", now, life, id,
                               "held after " + time_text(*notes.holds_until, publisher_zone()) +
                                   " UTC, until when the publisher said hosts may hold it");
            }
            result_.checked.a += judged_a;
            result_.checked.b += judged_b;
            result_.checked.d += judged_d;
        }
    }

    // --- failures ---

    // Counts a failure of the check; true when it is the check's first, whose story is wanted.
    bool wants_story(const std::string &check) { return result_.failures[check]++ == 0; }

    void record_story(const std::string &check, int64_t now, const std::string &what) {
        const int64_t day = (now - setup_.start) / kDay;
        const std::string story = "check " + check + ", seed " + std::to_string(setup_.seed) + ", day " +
                                  std::to_string(day) + " at " + time_text(now, publisher_zone()) + " UTC:\n" + what;
        if (result_.first_failure.empty()) result_.first_failure = story;
        result_.first_of_each.push_back(story);
    }

    void host_story(const std::string &check, int64_t now, const HostLife &life, const std::string &id,
                    const std::string &what) {
        const SimulatedHost &host = life.host;
        std::string text = "host " + std::to_string(life.number) + " at " + host.zone().name + " (local " +
                           time_text(now, host.zone()) + ", starts at " + minute_text(host.start_minute()) +
                           ", gethints " + std::to_string(host.options().gethints) + ", last download " +
                           date_text(host.last_download_date(), "none") + ")\n";
        text += "hint \"" + id + "\" " + what + "\n";
        const auto copy = host.stored().find(id);
        if (copy != host.stored().end()) {
            const HintRecord &record = copy->second.record;
            text += "  the host holds: line1 \"" + std::string(record.line1) + "\", start " +
                    date_text(record.start_date, "now") + ", end " + date_text(record.end_date) +
                    (copy->second.listed ? ", listed" : ", not listed") + "\n";
        }
        const HintNotes &notes = notes_[id];
        if (notes.served_live)
            text += "  served as its own with the end " + date_text(notes.own_end) + " since " +
                    time_text(notes.own_end_since, publisher_zone()) + " UTC\n";
        if (notes.served_since)
            text += "  last served with start " + date_text(notes.served_start, "now") + ", end " +
                    date_text(notes.served_end) + " from " + time_text(notes.served_since, publisher_zone()) +
                    " UTC; " + (notes.in_feed ? "in the feed now" : "not in the feed now") + "\n";
        record_story(check, now, text + recent_text());
    }

    std::string recent_text() const {
        std::string text = "recent steps:\n";
        for (const DoneStep &step : recent_)
            text += "  " + time_text(step.at, publisher_zone()) + " " + step.words + " -> " +
                    std::to_string(step.status) + ": " + step.said + "\n";
        return text;
    }

    static std::string indented(const std::string &text) {
        std::string lines;
        size_t from = 0;
        while (from < text.size()) {
            const size_t end = text.find('\n', from);
            lines += "    " + text.substr(from, end == std::string::npos ? std::string::npos : end - from) + "\n";
            if (end == std::string::npos) break;
            from = end + 1;
        }
        return lines;
    }

    const SimulationSetup setup_;
    const HoldsUntil holds_until_;
    std::string name_bytes_;
    PublisherAtClock publisher_;
    std::vector<HostLife> hosts_;
    std::vector<ZoneDays> zone_days_;
    std::map<std::string, HintNotes> notes_;
    std::set<std::string> named_in_draft_;  // by hint add and update since the draft began
    FeedAnswer last_answer_ = {0, ""};
    std::deque<DoneStep> recent_;
    SimulationResult result_;
};

}  // namespace

TimedStep step_at(int64_t at, std::vector<std::string> words, StepExpect expect) {
    return {at, [step = CampaignStep{std::move(words), expect}](PublisherAtClock &, int64_t) {
                return std::optional<CampaignStep>(step);
            }};
}

SimulationResult run_simulation(const SimulationSetup &setup, const std::vector<TimedStep> &steps,
                                const HoldsUntil &holds_until) {
    // The library's date code and the publisher's feed check read the
    // simulated clock, on every path out.
    struct Installed {
        explicit Installed(int64_t now) { TestPlatform::install(now); }
        ~Installed() { TestPlatform::uninstall(); }
    } installed(setup.start);
    return Simulation(setup, holds_until).run(steps);
}

int64_t utc_time(const std::string &text) {
    struct tm parts {};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M", &parts)) return 0;
    return static_cast<int64_t>(timegm(&parts));
}

std::string simulation_figures(const SimulationSetup &setup, const std::vector<uint64_t> &seeds,
                               const std::vector<SimulationResult> &results) {
    SimulationChecks checked;
    size_t downloads = 0, steps = 0, refused = 0;
    std::map<std::string, size_t> failures;
    for (const SimulationResult &result : results) {
        checked.hours += result.checked.hours;
        checked.host_hours += result.checked.host_hours;
        checked.a += result.checked.a;
        checked.b += result.checked.b;
        checked.c += result.checked.c;
        checked.d += result.checked.d;
        checked.serve_compared += result.checked.serve_compared;
        downloads += result.downloads;
        steps += result.steps;
        refused += result.refused_steps;
        for (const auto &[check, count] : result.failures) failures[check] += count;
    }
    std::string seed_list;
    for (const uint64_t seed : seeds) seed_list += (seed_list.empty() ? "" : ",") + std::to_string(seed);
    const auto n = [](size_t number) { return std::to_string(number); };
    std::string line = "simulation: " + n(static_cast<size_t>(setup.hosts)) + " hosts, " + n(host_zones().size()) +
                       " zones, " + n(static_cast<size_t>(setup.days)) + " days, seeds " + seed_list + ": " +
                       n(checked.hours) + " simulated hours, " + n(checked.host_hours) + " host-hours, " +
                       n(downloads) + " feed downloads, " + n(steps) + " steps (" + n(refused) +
                       " refused); host-hours checked a " + n(checked.a) + ", b " + n(checked.b) + ", c " +
                       n(checked.c) + ", d " + n(checked.d) + ", total " + n(checked.total()) +
                       "; serve compared with feed show " + n(checked.serve_compared) + " times; failures ";
    if (failures.empty()) return line + "none";
    std::string said;
    for (const auto &[check, count] : failures) said += (said.empty() ? "" : ", ") + check + " " + n(count);
    return line + said;
}
