#include "feed/feed_values.h"

#include <cstring>

#include "api/library_state.h"
#include "hints/hint_list.h"
#include "store/registry_store.h"

StagedOptions g_staged_options;
StagedHint g_staged_hint;

namespace {

// The longest value the scanner hands over, with its terminator.
constexpr size_t kValueTextBytes = 8192;

bool contains(const char *text, const char *lower, const char *upper) {
    return strstr(text, lower) || strstr(text, upper);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

uint8_t low8(int32_t value) { return static_cast<uint8_t>(value); }

void stage_date(HintDate *field, const char *text, DateVariant variant) { *field = parse_feed_date(text, variant); }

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

void clear_staged_options() { memset(&g_staged_options, 0, sizeof g_staged_options); }

void clear_staged_hint() { memset(&g_staged_hint, 0, sizeof g_staged_hint); }

void store_feed_value(FeedKeyword keyword, const char *text, size_t length) {
    // Texts end at a NUL; trailing blanks and line ends go.
    char value[kValueTextBytes];
    size_t used = strnlen(text, length < sizeof value ? length : sizeof value - 1);
    while (used > 0 && (text[used - 1] == ' ' || text[used - 1] == '\t' || text[used - 1] == '\r' ||
                        text[used - 1] == '\n'))
        used--;
    memcpy(value, text, used);
    value[used] = 0;

    StagedOptions &o = g_staged_options;
    StagedHint &h = g_staged_hint;
    switch (keyword) {
        case FeedKeyword::Id: text_copy(h.id, value); break;
        case FeedKeyword::Line1: text_copy(h.line1, value); break;
        case FeedKeyword::Line2: text_copy(h.line2, value); break;
        case FeedKeyword::HintUrl: text_copy(h.url, value); break;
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

FeedVerdict apply_staged_options() {
    const StagedOptions &staged = g_staged_options;
    if (staged.attempts == 0) return FeedVerdict::NoAttempts;
    // A value the store cannot keep would mean something else after a restart.
    if (staged.attempts > kMaxStoredAttempts) return FeedVerdict::AttemptsTooLarge;
    if (staged.update < 0 || staged.update > kMaxStoredUpdate) return FeedVerdict::UpdateOutOfRange;
    if (staged.usedefaults > 1) return FeedVerdict::BadUsedefaults;
    if (staged.random > 1) return FeedVerdict::BadRandom;
    if (staged.url[0] == 0) return FeedVerdict::NoUrl;
    {
        LibraryLock lock;
        Options &options = g_settings.options;
        options.update = staged.update;
        options.gethints = staged.gethints;
        normalise_address(options.cgi, staged.cgi);
        normalise_address(options.url, staged.url);
        normalise_address(options.backupurl, staged.backupurl);
        options.attempts = staged.attempts;
        options.option_date = staged.option_date;
        options.usedefaults = staged.usedefaults;
        options.random = staged.random;
        text_copy(options.referrer, staged.referrer);
    }
    store_save_options();
    return FeedVerdict::Applied;
}

FeedVerdict commit_staged_hint() {
    // Its key could not be listed or deleted at a later start.
    if (!hint_id_storable(g_staged_hint.id)) return FeedVerdict::BadId;
    HintRecord *record = record_new();
    if (!record) return FeedVerdict::NoMemory;
    memcpy(record, &g_staged_hint, sizeof *record);
    const int32_t starts = days_until(record->start_date);
    const int32_t ends = days_until(record->end_date);
    if (starts == DAYS_INVALID || ends == DAYS_INVALID) {
        record_release(record);
        return FeedVerdict::InvalidDate;
    }
    if (ends != DAYS_NO_DATE && ends <= 0) {
        record_release(record);
        return FeedVerdict::Ended;
    }
    store_save_hint(g_staged_hint);
    {
        LibraryLock lock;
        const int32_t position = list_find_id(record->id);
        if (position != kNoPosition) {
            list_replace(position, record);
            return FeedVerdict::Replaced;
        }
        if ((starts == DAYS_NO_DATE || starts <= 0) && list_append(record)) return FeedVerdict::Listed;
    }
    // It starts later, or the list is full: it stays stored for a later start.
    record_release(record);
    return FeedVerdict::StoredForLater;
}

namespace {

void action_clear_options(void *) { clear_staged_options(); }
void action_apply_options(void *) { apply_staged_options(); }
void action_clear_hint(void *) { clear_staged_hint(); }
void action_commit_hint(void *) { commit_staged_hint(); }
void action_store_value(void *, FeedKeyword keyword, const char *text, size_t length) {
    store_feed_value(keyword, text, length);
}

const FeedActions kValueActions = {action_clear_options, action_apply_options, action_clear_hint,
                                   action_commit_hint, action_store_value, nullptr};

}  // namespace

const FeedActions &feed_value_actions() { return kValueActions; }
