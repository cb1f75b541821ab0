// Feed date texts of any bytes: the parser gives a valid date, no date or
// the invalid marker, and nothing in between.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "feed/feed_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);  // stops at a NUL like the feed
    for (DateVariant variant : {DateVariant::Start, DateVariant::End, DateVariant::Option}) {
        const HintDate date = parse_feed_date(text.c_str(), variant);
        const bool none = date.month == 0 && date.day == 0 && date.year == 0;
        const bool invalid = date.month == 0 && date.day == 0 && date.year == INVALID_YEAR;
        const bool valid = date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31 && date.year >= 100;
        if (!none && !invalid && !valid) abort();
        if (none && variant == DateVariant::Option) abort();
    }
    return 0;
}
