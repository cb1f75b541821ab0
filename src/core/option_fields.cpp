/*
 * Reaches the members of Options through one table of byte offsets, so that reading or writing a
 * field needs no code per option. A caller takes a row from kOptionFields or option_field, reads
 * with option_value and writes with set_option. Both find the member through option_member and
 * choose its representation by the row's kind and, for numbers, by its width.
 */
#include "core/option_fields.h"

#include <cstddef>
#include <cstring>

// The type must match the member's declaration, as nothing checks it: Signed32 on a uint8_t member
// would make set_option's four-byte memcpy overwrite the bytes behind it.
#define OPTION_NUMBER(feed, registry, bits, type, member) \
    {feed, registry, OptionKind::Number, bits, OptionNumber::type, offsetof(Options, member)}
#define OPTION_OTHER(feed, registry, kind, member) {feed, registry, OptionKind::kind, 0, OptionNumber::None, offsetof(Options, member)}

const OptionField kOptionFields[] = {
    OPTION_NUMBER("update", "opt_update", 16, Signed32, update),
    OPTION_NUMBER("gethints", "opt_gethints", 8, Unsigned8, gethints),
    OPTION_NUMBER("attempts", "opt_attempts", 16, Unsigned32, attempts),
    OPTION_NUMBER("usedefaults", "opt_usedefaults", 8, Unsigned8, usedefaults),
    OPTION_NUMBER("random", "opt_random", 8, Unsigned8, random),
    OPTION_OTHER("date", "opt", Date, option_date),
    OPTION_OTHER("cgi", "opt_cgi", Address, cgi),
    OPTION_OTHER("url", "opt_url", Address, url),
    OPTION_OTHER("backupurl", "opt_backupurl", Address, backupurl),
    OPTION_OTHER("referrer", "opt_referrer", Text, referrer),
};
const size_t kOptionFieldCount = sizeof kOptionFields / sizeof kOptionFields[0];

const OptionField *option_field(const char *feed_name) {
    for (const OptionField &field : kOptionFields)
        if (strcmp(field.feed_name, feed_name) == 0) return &field;
    return nullptr;
}

char *option_member(Options &options, const OptionField &field) {
    return reinterpret_cast<char *>(&options) + field.offset;
}

const char *option_member(const Options &options, const OptionField &field) {
    return reinterpret_cast<const char *>(&options) + field.offset;
}

// Valid for Address and Text rows only; the kind is not tested here.
TextField &option_text(Options &options, const OptionField &field) {
    return *reinterpret_cast<TextField *>(option_member(options, field));
}

HintDate &option_date(Options &options, const OptionField &field) {
    return *reinterpret_cast<HintDate *>(option_member(options, field));
}

OptionValue option_value(const Options &options, const OptionField &field) {
    // Zeroed first, so the parts that the field's kind does not use read as 0 or null.
    OptionValue value = {};
    const char *member = option_member(options, field);
    switch (field.kind) {
        case OptionKind::Number:
            if (field.number == OptionNumber::Unsigned8) {
                // Where char is signed, a stored 200 would widen to 4294967240 without this cast.
                value.number = static_cast<uint8_t>(*member);
            } else {
                memcpy(&value.number, member, sizeof value.number);  // both 32-bit types, bit for bit
            }
            break;
        case OptionKind::Date: memcpy(&value.date, member, sizeof value.date); break;
        case OptionKind::Address:
        case OptionKind::Text: value.text = member; break;
    }
    return value;
}

void set_option(Options &options, const OptionField &field, const OptionValue &value) {
    char *member = option_member(options, field);
    switch (field.kind) {
        case OptionKind::Number:
            // An 8-bit member keeps the low 8 bits: 300 is stored as 44.
            if (field.number == OptionNumber::Unsigned8) {
                *member = static_cast<char>(value.number);
            } else {
                memcpy(member, &value.number, sizeof value.number);  // the low 32 bits, as a cast keeps them
            }
            break;
        case OptionKind::Date: memcpy(member, &value.date, sizeof value.date); break;
        case OptionKind::Address:
            // A missing address is an empty setting; any other gets the prefix rule.
            if (value.text) {
                normalise_address(option_text(options, field), value.text);
                break;
            }
            // Only a null address gets here: normalise_address would read through it, while
            // text_copy stores an empty text.
            [[fallthrough]];
        case OptionKind::Text: text_copy(option_text(options, field), value.text); break;
    }
}
