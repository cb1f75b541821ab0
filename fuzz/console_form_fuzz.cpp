// Any form body, console query or Cookie header: its fields keep to the limit, and any
// fields written as a browser encodes them come back as they were; any text let into
// an href is a web address.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console_answers.h"
#include "console/form_fields.h"
#include "console/html.h"

namespace {

void check(bool holds) {
    if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char *>(data), size);
    if (const std::optional<FormFields> fields = parse_form(raw, 64))
        for (const auto &[name, value] : *fields) check(name.size() <= 64 && value.size() <= 64);
    query_field(raw, "name");
    HttpRequest request;
    request.headers = {{"Cookie", std::string(raw)}, {"cookie", "velmora_session=x"}};
    const std::string session = cookie_value(request, "velmora_session");
    check(session.size() <= size + 1);

    // Any text as an address for an href: a web address with nothing in it
    // that a browser would trim or skip, or the placeholder.
    const std::string href = href_url(raw);
    if (href != kNoWebAddress) {
        check(strncasecmp(href.c_str(), "http:", 5) == 0 || strncasecmp(href.c_str(), "https:", 6) == 0);
        for (unsigned char c : href) check(c > 0x20 && c != 0x7f);
    }

    // The input split into two fields, encoded, read back.
    const size_t half = size / 2;
    const std::string name(raw.substr(0, half)), value(raw.substr(half));
    const std::string body = "x=1&" + percent_encoded(name) + "=" + percent_encoded(value);
    const std::optional<FormFields> back = parse_form(body, size + 1);
    if (name == "x" || name.empty()) return 0;  // a repeated or an absent name
    check(back && back->count(name) && back->at(name) == value);
    return 0;
}
