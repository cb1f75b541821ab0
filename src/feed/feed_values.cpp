#include "feed/feed_values.h"

#include <cstddef>
#include <cstring>

#include "core/library_state.h"
#include "core/settings.h"
#include "hints/hint_list.h"
#include "store/registry_store.h"

StagedOptions g_staged_options;
StagedHint g_staged_hint;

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

// A large feed stages hundreds of thousands of hints: each text field
// remembers how many of its leading bytes may be other than zero, so that a
// clear or a shorter value zeroes only those. The record then holds what
// whole-field clears and copies would leave, byte for byte.
struct StagedText {
    char *field;
    size_t used;
};
StagedText staged_texts[] = {
    {g_staged_hint.id, 0}, {g_staged_hint.line1, 0}, {g_staged_hint.line2, 0}, {g_staged_hint.url, 0}};

StagedText *staged_text_for(FeedKeyword keyword) {
    switch (keyword) {
        case FeedKeyword::Id: return &staged_texts[0];
        case FeedKeyword::Line1: return &staged_texts[1];
        case FeedKeyword::Line2: return &staged_texts[2];
        case FeedKeyword::HintUrl: return &staged_texts[3];
        default: return nullptr;
    }
}

// The first length bytes of value (none of them NUL), cut to 999 characters.
void stage_text(StagedText &text, const char *value, size_t length) {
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

void clear_staged_options() { memset(&g_staged_options, 0, sizeof g_staged_options); }

void clear_staged_hint() {
    for (StagedText &text : staged_texts) {
        memset(text.field, 0, text.used);
        text.used = 0;
    }
    // Both dates, and whatever padding lies among them.
    memset(&g_staged_hint.start_date, 0, sizeof g_staged_hint - offsetof(StagedHint, start_date));
}

void store_feed_value(FeedKeyword keyword, const char *text, size_t length) {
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

    StagedOptions &o = g_staged_options;
    StagedHint &h = g_staged_hint;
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
    const StagedHint &staged = g_staged_hint;
    // Most hints of a large feed go to the registry alone: a record is made
    // only for one that takes a listed hint's place or joins the list. One
    // look under the lock serves both questions.
    bool storable;
    bool listed;
    bool list_has_room;
    {
        LibraryLock lock;
        // Its key could not be listed or deleted at a later start.
        storable = hint_id_storable(g_settings.application_name, staged.id);
        listed = storable && list_find_id(staged.id) != kNoPosition;
        list_has_room = g_hints.count < kHintListCapacity;
    }
    if (!storable) return FeedVerdict::BadId;
    const int32_t starts = days_until(staged.start_date);
    const int32_t ends = days_until(staged.end_date);
    if (starts == DAYS_INVALID || ends == DAYS_INVALID) return FeedVerdict::InvalidDate;
    if (ends != DAYS_NO_DATE && ends <= 0) return FeedVerdict::Ended;
    const bool started = starts == DAYS_NO_DATE || starts <= 0;
    const bool needs_record = listed || (started && list_has_room);
    HintRecord *record = nullptr;
    if (needs_record) {
        record = record_new_copy(staged);
        if (!record) return FeedVerdict::NoMemory;
    }
    store_save_hint(staged);
    if (record) {
        LibraryLock lock;
        const int32_t position = list_find_id(record->id);
        if (position != kNoPosition) {
            list_replace(position, record);
            return FeedVerdict::Replaced;
        }
        if (started && list_append(record)) return FeedVerdict::Listed;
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
