#include "publishing/feed_round_trip.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/option_fields.h"
#include "feed/feed_scanner.h"

namespace {

// What arrives at a host, block by block.
struct Arrivals {
    std::vector<Options> options;
    std::vector<HintRecord> hints;
    FeedVerdict options_verdict = FeedVerdict::Applied;
};

struct Reading {
    FeedValues *values;
    Arrivals *arrivals;
};

Reading &reading_of(void *context) { return *static_cast<Reading *>(context); }

const FeedActions kRecordingActions = {
    [](void *c) { reading_of(c).values->clear_options(); },
    [](void *c) { reading_of(c).arrivals->options_verdict = reading_of(c).values->apply_options(); },
    [](void *c) { reading_of(c).values->clear_hint(); },
    [](void *c) { reading_of(c).values->commit_hint(); },
    [](void *c, FeedKeyword keyword, const char *text, size_t length) {
        reading_of(c).values->store_value(keyword, text, length);
    },
    nullptr,
};

bool same_date(const HintDate &a, const HintDate &b) {
    return a.month == b.month && a.day == b.day && a.year == b.year;
}

std::string options_mismatch(const Options &read, const FeedContent &content) {
    for (const auto &[key, value] : content.options) {
        const OptionField *field = option_field(key.c_str());
        if (!field) return "option " + key + " is no keyword of the library";
        const OptionValue got = option_value(read, *field);
        const bool same = field->kind == OptionKind::Number ? std::to_string(got.number) == value
                                                            : std::string(got.text ? got.text : "") == value;
        if (!same) return "option " + key + " reads back otherwise";
    }
    return "";
}

std::string hint_mismatch(const HintRecord &read, const FeedHint &written) {
    const struct {
        const char *name;
        const char *got;
        const std::string &wanted;
    } texts[] = {
        {"id", read.id, written.id},
        {"line1", read.line1, written.line1},
        {"line2", read.line2, written.line2},
        {"url", read.url, written.url},
    };
    const std::string name = "hint \"" + written.id + "\" ";
    for (const auto &text : texts)
        if (text.wanted != text.got) return name + text.name + " reads back otherwise";
    if (!same_date(read.start_date, parse_feed_date(written.start.c_str(), DateVariant::Start)))
        return name + "start reads back otherwise";
    if (!same_date(read.end_date, parse_feed_date(written.end.c_str(), DateVariant::End)))
        return name + "end reads back otherwise";
    return "";
}

}  // namespace

RoundTrip read_back(const std::string &application, const FeedContent &content, const std::string &text) {
    Arrivals arrivals;
    FeedSink sink = {
        &arrivals,
        [](void *c, const Options &options) { static_cast<Arrivals *>(c)->options.push_back(options); },
        [](void *c, const HintRecord &hint) {
            static_cast<Arrivals *>(c)->hints.push_back(hint);
            return FeedVerdict::Listed;
        },
    };
    RoundTrip result;
    if (!text.empty()) {
        FILE *feed = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
        if (!feed) {
            result.mismatch = "the feed cannot be read back";
            return result;
        }
        // Large: four texts of a record and the options.
        auto values = std::make_unique<FeedValues>(application.c_str(), sink);
        Reading reading = {values.get(), &arrivals};
        feed_scan(feed, kRecordingActions, &reading, nullptr);
        fclose(feed);
    }
    result.options_verdict = arrivals.options_verdict;
    if (result.options_verdict != FeedVerdict::Applied) return result;
    if (arrivals.options.size() != (content.has_options ? 1u : 0u)) {
        result.mismatch = "the options block reads back " + std::to_string(arrivals.options.size()) + " times";
        return result;
    }
    if (content.has_options) result.mismatch = options_mismatch(arrivals.options[0], content);
    if (!result.mismatch.empty()) return result;
    if (arrivals.hints.size() != content.hints.size()) {
        result.mismatch = std::to_string(content.hints.size()) + " hints written, " +
                          std::to_string(arrivals.hints.size()) + " read back";
        return result;
    }
    for (size_t i = 0; i < content.hints.size() && result.mismatch.empty(); i++)
        result.mismatch = hint_mismatch(arrivals.hints[i], content.hints[i]);
    return result;
}
