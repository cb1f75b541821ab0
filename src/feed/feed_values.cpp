#include "feed/feed_values.h"

#include <cstddef>
#include <cstring>

#include "core/hint_key.h"

namespace {

// The longest value the scanner hands over, with its terminator.
constexpr size_t kValueTextBytes = 8192;

// Either spelling anywhere in text, in one pass: every hint's dates ask.
bool contains(const char *text, const char *lower, const char *upper) {
    const size_t length = strlen(lower);
    for (const char *at = text; *at; at++) {
        if ((*at == lower[0] && strncmp(at, lower, length) == 0) ||
            (*at == upper[0] && strncmp(at, upper, length) == 0))
            return true;
    }
    return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

uint8_t low8(int32_t value) { return static_cast<uint8_t>(value); }

void stage_date(HintDate *field, const char *text, DateVariant variant) { *field = parse_feed_date(text, variant); }

// The first length bytes of value (none of them NUL), cut to 999 characters.
template <typename Text>
void stage_text(Text &text, const char *value, size_t length) {
    if (length > kTextFieldBytes - 1) length = kTextFieldBytes - 1;
    for (size_t i = 0; i < length; i++) text.field[i] = value[i];  // mostly a few bytes: no call
    if (text.used > length) memset(text.field + length, 0, text.used - length);
    text.field[length] = 0;
    text.used = length + 1;
}

}  // namespace

int32_t feed_number(const char *text) {
    while (is_space(*text)) text++;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    // Beyond 32 bits the value wraps: the low 32 bits of the written number.
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<uint32_t>(*text++ - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

HintDate parse_feed_date(const char *text, DateVariant variant) {
    const HintDate invalid = {0, 0, INVALID_YEAR};
    if (variant == DateVariant::Start && contains(text, "now", "NOW")) return {};
    if (variant == DateVariant::End && contains(text, "never", "NEVER")) return {};
    const char separator = strchr(text, '/') ? '/' : strchr(text, '-') ? '-' : 0;
    if (!separator) return invalid;
    const int32_t month = feed_number(text);
    if (month < 1 || month > 12) return invalid;
    const char *first = strchr(text, separator);
    const char *second = strchr(first + 1, separator);
    if (!second) return invalid;
    const int32_t day = feed_number(first + 1);
    if (day < 1 || day > 31) return invalid;
    int32_t year = feed_number(second + 1);
    if (year < 100) year += 2000;
    if (year < 2000 || year > kLastStoredYear) return invalid;
    return {static_cast<uint8_t>(month), static_cast<uint8_t>(day), year - 1900};
}

FeedValues::FeedValues(const char *application, const FeedSink &sink)
    : options_{},
      hint_{},
      texts_{{hint_.id, 0}, {hint_.line1, 0}, {hint_.line2, 0}, {hint_.url, 0}},
      sink_(sink) {
    text_copy(application_, application);
}

FeedValues::StagedText *FeedValues::staged_text_for(FeedKeyword keyword) {
    switch (keyword) {
        case FeedKeyword::Id: return &texts_[0];
        case FeedKeyword::Line1: return &texts_[1];
        case FeedKeyword::Line2: return &texts_[2];
        case FeedKeyword::HintUrl: return &texts_[3];
        default: return nullptr;
    }
}

void FeedValues::clear_options() { memset(&options_, 0, sizeof options_); }

void FeedValues::clear_hint() {
    for (StagedText &text : texts_) {
        memset(text.field, 0, text.used);
        text.used = 0;
    }
    // Both dates, and whatever padding lies among them.
    memset(&hint_.start_date, 0, sizeof hint_ - offsetof(HintRecord, start_date));
}

void FeedValues::store_value(FeedKeyword keyword, const char *text, size_t length) {
    // Texts end at a NUL; trailing blanks and line ends go.
    size_t used = strnlen(text, length < kValueTextBytes ? length : kValueTextBytes - 1);
    while (used > 0 && (text[used - 1] == ' ' || text[used - 1] == '\t' || text[used - 1] == '\r' ||
                        text[used - 1] == '\n'))
        used--;
    if (StagedText *staged = staged_text_for(keyword)) {
        stage_text(*staged, text, used);
        return;
    }
    char value[kValueTextBytes];
    memcpy(value, text, used);
    value[used] = 0;

    Options &o = options_;
    HintRecord &h = hint_;
    switch (keyword) {
        case FeedKeyword::Id:
        case FeedKeyword::Line1:
        case FeedKeyword::Line2:
        case FeedKeyword::HintUrl:
            break;  // staged above
        case FeedKeyword::Start: stage_date(&h.start_date, value, DateVariant::Start); break;
        case FeedKeyword::End: stage_date(&h.end_date, value, DateVariant::End); break;
        case FeedKeyword::Update: o.update = feed_number(value); break;
        case FeedKeyword::Gethints:
            o.gethints = contains(value, "session", "SESSION") ? 0 : low8(feed_number(value));
            break;
        case FeedKeyword::Cgi: text_copy(o.cgi, value); break;
        case FeedKeyword::Url: text_copy(o.url, value); break;
        case FeedKeyword::Backupurl: text_copy(o.backupurl, value); break;
        case FeedKeyword::Attempts: o.attempts = static_cast<uint32_t>(feed_number(value)); break;
        case FeedKeyword::Date: stage_date(&o.option_date, value, DateVariant::Option); break;
        case FeedKeyword::Usedefaults: o.usedefaults = low8(feed_number(value)); break;
        case FeedKeyword::Random:
            o.random = contains(value, "yes", "YES") ? 1 : contains(value, "no", "NO") ? 0 : low8(feed_number(value));
            break;
        case FeedKeyword::Referrer: text_copy(o.referrer, value); break;
    }
}

FeedVerdict options_verdict(const Options &staged) {
    if (staged.attempts == 0) return FeedVerdict::NoAttempts;
    // A value the store cannot keep would mean something else after a restart.
    if (staged.attempts > kMaxStoredAttempts) return FeedVerdict::AttemptsTooLarge;
    if (staged.update < 0 || staged.update > kMaxStoredUpdate) return FeedVerdict::UpdateOutOfRange;
    if (staged.usedefaults > 1) return FeedVerdict::BadUsedefaults;
    if (staged.random > 1) return FeedVerdict::BadRandom;
    // The prefix alone would be stored and load back as no address: no
    // later feed could then be fetched to mend it.
    if (address_is_empty(staged.url)) return FeedVerdict::NoUrl;
    return FeedVerdict::Applied;
}

FeedVerdict FeedValues::apply_options() {
    const FeedVerdict verdict = options_verdict(options_);
    if (verdict == FeedVerdict::Applied) sink_.take_options(sink_.context, options_);
    return verdict;
}

FeedVerdict FeedValues::commit_hint() {
    // Its key could not be listed or deleted at a later start.
    if (!hint_id_storable(application_, hint_.id)) return FeedVerdict::BadId;
    return sink_.take_hint(sink_.context, hint_);
}

namespace {

FeedValues &values_of(void *context) { return *static_cast<FeedValues *>(context); }

const FeedActions kValueActions = {
    [](void *context) { values_of(context).clear_options(); },
    [](void *context) { values_of(context).apply_options(); },
    [](void *context) { values_of(context).clear_hint(); },
    [](void *context) { values_of(context).commit_hint(); },
    [](void *context, FeedKeyword keyword, const char *text, size_t length) {
        values_of(context).store_value(keyword, text, length);
    },
    nullptr,
};

}  // namespace

const FeedActions &feed_value_actions() { return kValueActions; }
