#include "simulated_host.h"

#include <cstdio>

#include "feed/feed_scanner.h"
#include "feed/feed_values.h"
#include "hints/hint_admission.h"
#include "session/feed_download.h"

namespace {

// Where a feed's finished blocks go on this host: the library's feed intake
// (session/feed_intake.cpp) on the host's own list and store.
struct HostIntake {
    Options &options;
    std::map<std::string, StoredCopy> &stored;
};

void take_options(void *context, const Options &block) {
    options_replace(static_cast<HostIntake *>(context)->options, block);
}

FeedVerdict take_hint(void *context, const HintRecord &hint) {
    std::map<std::string, StoredCopy> &stored = static_cast<HostIntake *>(context)->stored;
    const auto kept = stored.find(hint.id);
    const bool id_listed = kept != stored.end() && kept->second.listed;
    switch (admit_hint(hint, id_listed, true, kFetchedHintRules)) {
        case Admission::InvalidDate:
            return FeedVerdict::InvalidDate;
        case Admission::Ended:
            return FeedVerdict::Ended;
        case Admission::Replaces:
            stored.insert_or_assign(hint.id, StoredCopy{hint, true});
            return FeedVerdict::Replaced;
        case Admission::Listed:
            stored.insert_or_assign(hint.id, StoredCopy{hint, true});
            return FeedVerdict::Listed;
        case Admission::Later:
            break;
    }
    // Stored for a later start; a copy not listed stays so.
    stored.insert_or_assign(hint.id, StoredCopy{hint, false});
    return FeedVerdict::StoredForLater;
}

}  // namespace

SimulatedHost::SimulatedHost(const HostZone &zone, int start_minute, const std::string &application, uint8_t gethints)
    : zone_(&zone), start_minute_(start_minute), application_(application), options_{} {
    normalise_address(options_.url, "feeds.example/feed");
    options_.gethints = gethints;
    options_.attempts = 3;
}

void SimulatedHost::start() {
    for (auto copy = stored_.begin(); copy != stored_.end();) {
        const Admission admission = admit_hint(copy->second.record, false, true, kStoredHintRules);
        if (admission == Admission::Ended) {
            copy = stored_.erase(copy);
            continue;
        }
        copy->second.listed = admission == Admission::Listed;
        ++copy;
    }
    look();
}

bool SimulatedHost::download_due() const { return download_due_for(options_, last_download_, false) == 1; }

void SimulatedHost::download(const std::string *answer) {
    if (answer) {
        date_today(&last_download_);
        // The library scans the file it wrote the answer into, as text.
        FILE *feed = fmemopen(const_cast<char *>(answer->data()), answer->size(), "r");
        if (feed) {
            HostIntake intake{options_, stored_};
            FeedValues values(application_.c_str(), {&intake, take_options, take_hint});
            feed_scan(feed, feed_value_actions(), &values, nullptr);
            fclose(feed);
        }
    }
    look();
}

void SimulatedHost::look() {
    held_.clear();
    shown_.clear();
    for (const auto &[id, copy] : stored_) {
        const Admission admission = admit_hint(copy.record, false, true, kStoredHintRules);
        if (admission == Admission::Ended) continue;
        held_.push_back(id);
        if (copy.listed && admission == Admission::Listed) shown_.push_back(id);
    }
}

bool SimulatedHost::holds(const std::string &id) const {
    for (const std::string &held : held_)
        if (held == id) return true;
    return false;
}

bool SimulatedHost::shows(const std::string &id) const {
    for (const std::string &shown : shown_)
        if (shown == id) return true;
    return false;
}

std::string date_text(const HintDate &date, const char *none) {
    if (date.month == 0 && date.day == 0 && date.year == 0) return none;
    if (date.year == INVALID_YEAR) return "invalid";
    return std::to_string(date.month) + "/" + std::to_string(date.day) + "/" + std::to_string(date.year + 1900);
}
