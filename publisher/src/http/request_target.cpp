#include "http/request_target.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const std::string *RequestTarget::only(std::string_view name) const {
    const std::string *found = nullptr;
    for (const QueryField &field : fields) {
        if (field.name != name) continue;
        if (found) return nullptr;
        found = &field.value;
    }
    return found;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low < 0) {
            bytes += text[i];
            continue;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

bool parse_request_target(std::string_view raw, RequestTarget &target) {
    target = {};
    const size_t mark = raw.find('?');
    const std::string_view path = raw.substr(0, mark);
    if (path.empty() || path[0] != '/') return false;
    target.path = percent_decode(path);
    if (mark == std::string_view::npos) return true;
    const std::string_view query = raw.substr(mark + 1);
    if (query.size() > kQueryLimit) return false;
    if (query.empty()) return true;
    for (size_t start = 0;;) {
        const size_t end = query.find('&', start);
        const std::string_view field = query.substr(start, end - start);  // to the end at npos
        const size_t equals = field.find('=');
        QueryField decoded = {percent_decode(field.substr(0, equals)),
                              equals == std::string_view::npos ? "" : percent_decode(field.substr(equals + 1))};
        if (decoded.name.size() > kFieldLimit || decoded.value.size() > kFieldLimit) return false;
        target.fields.push_back(std::move(decoded));
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}
