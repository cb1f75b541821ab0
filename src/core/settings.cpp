#include "core/settings.h"

#include <cstring>

#include "core/option_fields.h"

namespace {
constexpr char kPrefix[] = "http://";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
}  // namespace

bool address_is_empty(const char *address) {
    const TextSpan span = without_blanks(address);
    return span.length == 0 || (span.length == kPrefixLength && strncmp(span.text, kPrefix, kPrefixLength) == 0);
}

void normalise_address(TextField &field, const char *address) {
    // An empty address means none: no script, no backup, no download.
    if (address_is_empty(address)) return text_copy(field, nullptr);
    const TextSpan span = without_blanks(address);
    TextField trimmed;
    const size_t kept = span.length < kTextFieldBytes - 1 ? span.length : kTextFieldBytes - 1;
    memcpy(trimmed, span.text, kept);
    trimmed[kept] = 0;
    const bool has_prefix = strncmp(trimmed, kPrefix, kPrefixLength) == 0;
    text_copy_after(field, has_prefix ? nullptr : kPrefix, trimmed);
}

void options_replace(Options &options, const Options &block) {
    for (size_t i = 0; i < kOptionFieldCount; i++)
        set_option(options, kOptionFields[i], option_value(block, kOptionFields[i]));
}

void load_stored_address(TextField &field) {
    if (address_is_empty(field)) field[0] = 0;
}
