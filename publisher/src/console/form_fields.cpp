#include "console/form_fields.h"

#include "http/request_target.h"

namespace {

// '+' is a space in a form; "%2B" is the plus sign, decoded after.
std::string form_decode(std::string_view text) {
    std::string spaced(text);
    for (char &c : spaced)
        if (c == '+') c = ' ';
    return percent_decode(spaced);
}

}  // namespace

std::optional<FormFields> parse_form(std::string_view body, size_t limit) {
    FormFields fields;
    while (!body.empty()) {
        const size_t end = body.find('&');
        const std::string_view field = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (field.empty()) continue;
        const size_t equals = field.find('=');
        std::string name = form_decode(field.substr(0, equals));
        std::string value = equals == std::string_view::npos ? "" : form_decode(field.substr(equals + 1));
        if (name.size() > limit || value.size() > limit) return std::nullopt;
        if (!fields.emplace(std::move(name), std::move(value)).second) return std::nullopt;
    }
    return fields;
}

std::string query_field(std::string_view target, std::string_view name) {
    const size_t mark = target.find('?');
    if (mark == std::string_view::npos) return "";
    const std::optional<FormFields> fields = parse_form(target.substr(mark + 1));
    if (!fields) return "";
    const auto found = fields->find(std::string(name));
    return found == fields->end() ? "" : found->second;
}
