// What a feed's values do: staged options that replace the settings as a
// whole, staged hints that are stored and listed by their dates.
#ifndef VELMORA_FEED_VALUES_H
#define VELMORA_FEED_VALUES_H

#include <cstddef>

#include "core/settings.h"
#include "feed/feed_scanner.h"
#include "core/hint_record.h"

using StagedOptions = Options;
using StagedHint = HintRecord;

// One of each for the life of the library; only the scan touches them.
extern StagedOptions g_staged_options;
extern StagedHint g_staged_hint;

// Why an options block or a hint was not taken, for tools that explain a feed.
enum class FeedVerdict {
    Applied,           // options replaced and saved
    NoAttempts,        // attempts 0 or missing
    BadUsedefaults,    // usedefaults not 0 or 1
    BadRandom,         // random not 0 or 1
    NoUrl,             // url missing or empty
    AttemptsTooLarge,  // attempts over 65535: the store keeps 16 bits
    UpdateOutOfRange,  // update outside 0..65535: the store keeps 16 bits
    Listed,            // hint saved and appended
    Replaced,          // hint saved and put in place of a listed one
    StoredForLater,    // hint saved; it starts later (or the list is full)
    InvalidDate,       // hint discarded: a date is not a date
    Ended,             // hint discarded: its end date is today or past
    NoMemory,          // hint discarded: no record to be had
    BadId,             // hint discarded: its id cannot name one registry key
};

void clear_staged_options();
void clear_staged_hint();
// Trims the value (trailing blanks and newlines) and converts it into the
// keyword's staged field; a later value for a keyword replaces an earlier one.
void store_feed_value(FeedKeyword keyword, const char *text, size_t length);
FeedVerdict apply_staged_options();
FeedVerdict commit_staged_hint();

// The five operations above as scanner actions.
const FeedActions &feed_value_actions();

// The largest attempts and update that the store gives back unchanged.
constexpr uint32_t kMaxStoredAttempts = 65535;
constexpr int32_t kMaxStoredUpdate = 65535;

// The last calendar year that the store keeps (as years since 1900 in 8
// bits, 255 marking an invalid date): later ones read as invalid dates.
constexpr int32_t kLastStoredYear = 1900 + INVALID_YEAR - 1;

// Conversions, exposed for the tools and tests.
int32_t feed_number(const char *text);
enum class DateVariant { Start, End, Option };
HintDate parse_feed_date(const char *text, DateVariant variant);

#endif  // VELMORA_FEED_VALUES_H
