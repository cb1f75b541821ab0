#include "console/form_fields.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '+') {
            out += ' ';
            continue;
        }
        const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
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
