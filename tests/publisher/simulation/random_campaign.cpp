#include "random_campaign.h"

#include <ctime>
#include <memory>

#include "simulation_random.h"

namespace {

constexpr int64_t kDay = 24 * 60 * 60;

// M/D/YYYY of the UTC date days after now.
std::string date_after(int64_t now, int days) {
    const time_t seconds = static_cast<time_t>(now + days * kDay);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    return std::to_string(parts.tm_mon + 1) + "/" + std::to_string(parts.tm_mday) + "/" +
           std::to_string(parts.tm_year + 1900);
}

class RandomCampaign {
public:
    RandomCampaign(const SimulationSetup &setup) : application_(setup.application), random_(setup.seed * 7919 + 1) {}

    // The first hints, before any host starts.
    std::vector<TimedStep> beginning(int64_t start) {
        return {step_at(start, {"app", "add", application_}, StepExpect::Done),
                step_at(start, {"options", "set", application_, "url=feeds.example/feed", "cgi=feeds.example/report",
                                "gethints=7"},
                        StepExpect::Done),
                step_at(start, added_hint(start, false, false), StepExpect::Done),
                step_at(start, added_hint(start, true, false), StepExpect::Done)};
    }

    std::optional<CampaignStep> step(PublisherAtClock &publisher, int64_t now) {
        const std::vector<StoredHint> served = publisher.database().hints(application_);
        std::vector<std::string> live, any;
        for (const StoredHint &hint : served) {
            any.push_back(hint.id);
            if (!hint.ended) live.push_back(hint.id);
        }
        const bool has_draft = publisher.database().draft(application_).has_value();
        const bool draft = random_.chance(30);
        const int roll = random_.below(100);
        if (roll < 12 && has_draft) return change({"publish", application_}, false);
        if (roll < 15 && has_draft) return CampaignStep{{"draft", "discard", application_}};
        if (roll < 21) {
            const std::vector<FeedVersion> versions = publisher.database().feed_versions(application_, 1000);
            if (!versions.empty()) {
                const FeedVersion &version = versions[random_.below(static_cast<int>(versions.size()))];
                return CampaignStep{{"restore", application_, "--version", std::to_string(version.version)}};
            }
        }
        if (roll < 33 && !live.empty()) return with_draft({"hint", "end", application_, "--id", pick(live)}, draft);
        if (roll < 47 && !live.empty()) {
            static const int kPast[] = {-3, -2, -1, 0};
            const int kind = random_.below(100);
            std::string end = "never";
            if (kind < 25)
                end = date_after(now, kPast[random_.below(4)]);
            else if (kind < 55)
                end = date_after(now, 1 + random_.below(5));
            else if (kind < 85)
                end = date_after(now, 6 + random_.below(55));
            return change({"hint", "update", application_, "--id", pick(live), "--end", end}, draft);
        }
        if (roll < 59) {
            static const char *const kGethints[] = {"0", "1", "2", "7", "30"};
            return change({"options", "set", application_, std::string("gethints=") + kGethints[random_.below(5)]},
                          draft);
        }
        if (roll < 69 && !any.empty()) {
            std::vector<std::string> ended;
            for (const StoredHint &hint : served)
                if (hint.ended) ended.push_back(hint.id);
            const std::string &id = !ended.empty() && random_.chance(70) ? pick(ended) : pick(any);
            return with_draft({"hint", "remove", application_, "--id", id}, random_.chance(20));
        }
        return change(added_hint(now, random_.chance(65), random_.chance(40)), draft);
    }

    CampaignStep removal() { return {{"app", "remove", application_}}; }

private:
    // hint add of a new id: ending on a date or never, starting now or
    // within a week.
    std::vector<std::string> added_hint(int64_t now, bool ends, bool starts_later) {
        const std::string n = std::to_string(++hints_);
        std::vector<std::string> words = {"hint",    "add",   application_, "--id", "h" + n, "--line1",
                                          "Hint " + n, "--url", "http://shop.example/" + n};
        if (starts_later) words.insert(words.end(), {"--start", date_after(now, 1 + random_.below(6))});
        if (ends) words.insert(words.end(), {"--end", date_after(now, 2 + random_.below(44))});
        return words;
    }

    // A change to the draft, or to the served feed, forced at times past
    // the feed check's warnings.
    CampaignStep change(std::vector<std::string> words, bool draft) {
        if (!draft && random_.chance(25)) words.push_back("--force");
        return with_draft(std::move(words), draft);
    }
    static CampaignStep with_draft(std::vector<std::string> words, bool draft) {
        if (draft && words[0] != "publish") words.push_back("--draft");
        return CampaignStep{std::move(words)};
    }

    const std::string &pick(const std::vector<std::string> &ids) {
        return ids[random_.below(static_cast<int>(ids.size()))];
    }

    std::string application_;
    SimulationRandom random_;
    int hints_ = 0;
};

}  // namespace

std::vector<TimedStep> random_campaign(const SimulationSetup &setup) {
    auto campaign = std::make_shared<RandomCampaign>(setup);
    std::vector<TimedStep> steps = campaign->beginning(setup.start);
    SimulationRandom times(setup.seed);
    for (int day = 0; day < setup.days; day++) {
        const int64_t day_start = setup.start + day * kDay;
        const bool last = day == setup.days - 1;
        for (int n = times.below(4); n > 0; n--)
            steps.push_back({day_start + 60 * (1 + times.below(24 * 60 - 1)),
                             [campaign](PublisherAtClock &publisher, int64_t now) {
                                 return campaign->step(publisher, now);
                             }});
        if (last)
            steps.push_back({day_start + 60 * (12 * 60 + times.below(6 * 60)),
                             [campaign](PublisherAtClock &, int64_t) {
                                 return std::optional<CampaignStep>(campaign->removal());
                             }});
    }
    return steps;
}
