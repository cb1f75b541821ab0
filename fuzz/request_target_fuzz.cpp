// Any request target: its decoding keeps to the limits, never grows or
// drops a field, and every byte sent as '%' and two hex digits comes back
// as sent; a report taken is one the library could have sent.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/report_request.h"
#include "http/request_target.h"
#include "publishing/code_page.h"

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
        const size_t mark = raw.find('?');
        const std::string_view query = mark == std::string_view::npos ? std::string_view() : raw.substr(mark + 1);
        check(target.fields.size() == (query.empty() ? 0 : 1 + std::count(query.begin(), query.end(), '&')));
        // Any report taken names a known application and action, its id UTF-8.
        const auto application_of = [](const std::string &bytes) -> std::optional<Application> {
            if (bytes != "Tool") return std::nullopt;
            return Application{"Tool", kDefaultCodePage};
        };
        Event event;
        if (read_report(target, application_of, 0, event)) {
            check(event.application == "Tool" && !event.hint_id.empty() && valid_utf8(event.hint_id));
            check(event.action == "hint" || event.action == "primary" || event.action == "backup");
            check(event.action == "hint" || event.hint_id == "0");
            check(target.fields.size() == 3);
            for (unsigned char c : event.hint_id) check(c >= 0x20);
        }
    }
    // The input as one encoded value: taken exactly when it fits.
    const std::string as_value = "/feed?app=" + encoded(raw);
    const bool fits = as_value.size() - 6 <= kQueryLimit && raw.size() <= kFieldLimit;
    check(parse_request_target(as_value, target) == fits);
    if (fits) check(target.only("app") && *target.only("app") == raw);
    return 0;
}
