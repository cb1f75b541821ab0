// Dates come from feeds and the registry with any field values: days_until
// must answer within its range for every one of them, at any "today".
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/hint_date.h"
#include "test_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static TestPlatform &clock = TestPlatform::install();
    int64_t now = 0;
    HintDate date = {};
    if (size < sizeof now + 6) return 0;
    memcpy(&now, data, sizeof now);
    date.month = data[8];
    date.day = data[9];
    memcpy(&date.year, data + 10, sizeof date.year);
    clock.set_now(now);
    const int32_t days = days_until(date);
    if (days != DAYS_NO_DATE && days != DAYS_INVALID && (days < -30 || days > 30)) abort();
    HintDate today = {};
    date_today(&today);
    if (today.month > 12 || today.day > 31) abort();
    return 0;
}
