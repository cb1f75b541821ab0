#include "api/settings.h"

#include <cstring>

Settings g_settings;

void normalise_address(TextField &field, const char *address) {
    static const char kPrefix[] = "http://";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    const bool has_prefix = strncmp(address, kPrefix, kPrefixLength) == 0;
    text_copy_after(field, has_prefix ? nullptr : kPrefix, address);
}
