#include "core/option_fields.h"

#include <cstring>

const OptionField kOptionFields[] = {
    {"update", "opt_update", OptionKind::Number, 16, &Options::update, nullptr, nullptr, nullptr, nullptr},
    {"gethints", "opt_gethints", OptionKind::Number, 8, nullptr, nullptr, &Options::gethints, nullptr, nullptr},
    {"attempts", "opt_attempts", OptionKind::Number, 16, nullptr, &Options::attempts, nullptr, nullptr, nullptr},
    {"usedefaults", "opt_usedefaults", OptionKind::Number, 8, nullptr, nullptr, &Options::usedefaults, nullptr,
     nullptr},
    {"random", "opt_random", OptionKind::Number, 8, nullptr, nullptr, &Options::random, nullptr, nullptr},
    {"date", "opt", OptionKind::Date, 8, nullptr, nullptr, nullptr, nullptr, &Options::option_date},
    {"cgi", "opt_cgi", OptionKind::Address, 0, nullptr, nullptr, nullptr, &Options::cgi, nullptr},
    {"url", "opt_url", OptionKind::Address, 0, nullptr, nullptr, nullptr, &Options::url, nullptr},
    {"backupurl", "opt_backupurl", OptionKind::Address, 0, nullptr, nullptr, nullptr, &Options::backupurl,
     nullptr},
    {"referrer", "opt_referrer", OptionKind::Text, 0, nullptr, nullptr, nullptr, &Options::referrer, nullptr},
};
const size_t kOptionFieldCount = sizeof kOptionFields / sizeof kOptionFields[0];

const OptionField *option_field(const char *feed_name) {
    for (const OptionField &field : kOptionFields)
        if (strcmp(field.feed_name, feed_name) == 0) return &field;
    return nullptr;
}

OptionValue option_value(const Options &options, const OptionField &field) {
    OptionValue value = {};
    if (field.signed_number) value.number = static_cast<uint32_t>(options.*field.signed_number);
    if (field.unsigned_number) value.number = options.*field.unsigned_number;
    if (field.small_number) value.number = options.*field.small_number;
    if (field.text) value.text = options.*field.text;
    if (field.date) value.date = options.*field.date;
    return value;
}

void set_option(Options &options, const OptionField &field, const OptionValue &value) {
    if (field.signed_number) options.*field.signed_number = static_cast<int32_t>(value.number);
    if (field.unsigned_number) options.*field.unsigned_number = value.number;
    if (field.small_number) options.*field.small_number = static_cast<uint8_t>(value.number);
    if (field.date) options.*field.date = value.date;
    if (!field.text) return;
    // A missing address is an empty setting; any other gets the prefix rule.
    if (field.kind == OptionKind::Address && value.text) {
        normalise_address(options.*field.text, value.text);
    } else {
        text_copy(options.*field.text, value.text);
    }
}
