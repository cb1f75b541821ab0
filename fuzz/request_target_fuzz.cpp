// Any request target: its decoding keeps to the limits, never grows a
// field, and every byte sent as '%' and two hex digits comes back as sent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "request_target.h"

namespace {

std::string encoded(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += '%';
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    return text;
}

void check(bool holds) {
    if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char *>(data), size);
    check(percent_decode(raw).size() <= raw.size());
    check(percent_decode(encoded(raw)) == raw);

    RequestTarget target;
    const bool taken = parse_request_target(raw, target);
    if (taken) {
        check(!raw.empty() && raw[0] == '/');
        for (const QueryField &field : target.fields)
            check(field.name.size() <= kFieldLimit && field.value.size() <= kFieldLimit);
    }
    // The input as one encoded value: taken exactly when it fits.
    const std::string as_value = "/feed?app=" + encoded(raw);
    const bool fits = as_value.size() - 6 <= kQueryLimit && raw.size() <= kFieldLimit;
    check(parse_request_target(as_value, target) == fits);
    if (fits) check(target.only("app") && *target.only("app") == raw);
    return 0;
}
