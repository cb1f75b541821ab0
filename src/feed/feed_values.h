// What a feed's values mean: each value converted into the block it stands
// in, each options block tested and each hint's id judged as the library
// judges them, and every finished block handed to the caller's sink. Keeps
// no state of its own beyond the one scan's FeedValues, so that programs
// other than the library read a feed exactly as the library does.
#ifndef VELMORA_FEED_VALUES_H
#define VELMORA_FEED_VALUES_H

#include <cstddef>
#include <cstdint>

#include "core/hint_date.h"
#include "core/hint_record.h"
#include "core/settings.h"
#include "feed/feed_scanner.h"

// Why an options block or a hint was not taken, for tools that explain a feed.
enum class FeedVerdict {
    Applied,           // options replaced and saved
    NoAttempts,        // attempts 0 or missing
    BadUsedefaults,    // usedefaults not 0 or 1
    BadRandom,         // random not 0 or 1
    NoUrl,             // url missing, empty or the prefix alone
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

// Where finished blocks go. Both entries are required.
struct FeedSink {
    void *context;
    // An options block that passed the options test, to replace every setting.
    void (*take_options)(void *context, const Options &options);
    // A hint whose id can name a registry key of its own: what became of it.
    FeedVerdict (*take_hint)(void *context, const HintRecord &hint);
};

// One scan's values: the block being read and where finished ones go. The
// scanner's context for feed_value_actions().
class FeedValues {
public:
    // application: whose registry key the hints are judged under; copied.
    FeedValues(const char *application, const FeedSink &sink);
    // The staged texts point into the object's own record.
    FeedValues(const FeedValues &) = delete;
    FeedValues &operator=(const FeedValues &) = delete;

    void clear_options();
    void clear_hint();
    // Trims the value (trailing blanks and newlines) and converts it into the
    // keyword's staged field; a later value for a keyword replaces an earlier one.
    void store_value(FeedKeyword keyword, const char *text, size_t length);
    // The options test, then the sink for a block that passes it.
    FeedVerdict apply_options();
    // The id rule, then the sink for a hint that passes it.
    FeedVerdict commit_hint();

    const Options &staged_options() const { return options_; }
    const HintRecord &staged_hint() const { return hint_; }

private:
    // A large feed stages hundreds of thousands of hints: each text field
    // remembers how many of its leading bytes may be other than zero, so that
    // a clear or a shorter value zeroes only those. The record then holds what
    // whole-field clears and copies would leave, byte for byte.
    struct StagedText {
        char *field;
        size_t used;
    };
    StagedText *staged_text_for(FeedKeyword keyword);

    Options options_;
    HintRecord hint_;
    StagedText texts_[4];
    TextField application_;
    FeedSink sink_;
};

// The five operations of FeedValues as scanner actions (context: a FeedValues).
const FeedActions &feed_value_actions();

// The largest attempts and update that the store gives back unchanged.
constexpr uint32_t kMaxStoredAttempts = 65535;
constexpr int32_t kMaxStoredUpdate = 65535;

// The last calendar year that the store keeps (as years since 1900 in 8
// bits, 255 marking an invalid date): later ones read as invalid dates.
constexpr int32_t kLastStoredYear = 1900 + INVALID_YEAR - 1;

// The options test of a block: Applied when the library takes it.
FeedVerdict options_verdict(const Options &options);

// Conversions, exposed for the tools and tests.
int32_t feed_number(const char *text);
enum class DateVariant { Start, End, Option };
HintDate parse_feed_date(const char *text, DateVariant variant);

#endif  // VELMORA_FEED_VALUES_H
