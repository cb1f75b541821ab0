// The option fields, listed once: how a feed and the registry name each,
// how the registry keeps it and which member of Options it fills. Init, a
// feed's options block and the store all go through this list.
#ifndef VELMORA_OPTION_FIELDS_H
#define VELMORA_OPTION_FIELDS_H

#include <cstddef>
#include <cstdint>

#include "core/settings.h"

enum class OptionKind : uint8_t {
    Number,   // an integer member, kept in the registry in its low stored_bits
    Date,     // kept as three 8-bit values: <name>_month, <name>_day, <name>_year
    Address,  // a web address, normalised as it is set
    Text,     // any other text
};

// How a number is held in Options.
enum class OptionNumber : uint8_t { None, Signed32, Unsigned32, Unsigned8 };

struct OptionField {
    const char *feed_name;      // the keyword of an options block
    const char *registry_name;  // the value's name (a date's: their prefix)
    OptionKind kind;
    uint8_t stored_bits;  // numbers: 8 or 16
    OptionNumber number;  // numbers: the member's type
    uint16_t offset;      // of the member in Options
};

// In the order in which the store writes and reads them.
extern const OptionField kOptionFields[];
extern const size_t kOptionFieldCount;

// The field that a feed calls name; null for none.
const OptionField *option_field(const char *feed_name);

// What a field is set from: its number, its text (null: empty) or its date.
struct OptionValue {
    uint32_t number;
    const char *text;
    HintDate date;
};

// The field's value in options, its text pointing into options.
OptionValue option_value(const Options &options, const OptionField &field);

// The member of a text or an address field, and of a date field, as it is.
TextField &option_text(Options &options, const OptionField &field);
HintDate &option_date(Options &options, const OptionField &field);

// Sets the field in options: a number as its member's type takes it, an
// address normalised, a text cut to a field.
void set_option(Options &options, const OptionField &field, const OptionValue &value);

#endif  // VELMORA_OPTION_FIELDS_H
