#include "http/request_head.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <strings.h>
#include <utility>

namespace {

// Digits beyond these are a length no listener takes.
constexpr size_t kLengthDigits = 18;

HeadVerdict refused(int status, std::string allow = "") { return {HeadVerdict::Refused, 0, status, std::move(allow)}; }

bool token_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c && strchr("!#$%&'*+-.^_`|~", c));
}

bool token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return token_byte(c); });
}

// A header value's bytes: no control byte but a tab.
bool field_text(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

bool same_name(std::string_view name, const char *wanted) {
    return name.size() == strlen(wanted) && strncasecmp(name.data(), wanted, name.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// 0 for a request line that reads, else its status. Older library builds
// send raw spaces in the target, so the version is after the last space.
int request_line_fault(std::string_view line, std::string_view &method, bool &http_1_0) {
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    if (first == std::string_view::npos || last == first || last + 1 == line.size()) return 400;
    method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, last - first - 1);
    const std::string_view version = line.substr(last + 1);
    if (!token(method) || target.front() == ' ') return 400;
    for (char c : target)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return 400;
    if (version == "HTTP/1.0" || version == "HTTP/1.1") {
        http_1_0 = version == "HTTP/1.0";
        return 0;
    }
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool numbered =
        version.size() == 8 && version.substr(0, 5) == "HTTP/" && digit(version[5]) && version[6] == '.' && digit(version[7]);
    return numbered ? 505 : 400;
}

// What the headers say of a body: its Content-Length, or chunked.
struct Framing {
    int lengths = 0;
    std::optional<uint64_t> length;  // when its digits fit
    int encodings = 0;
    bool chunked = false;
};

bool take_framing(std::string_view name, std::string_view value, Framing &framing) {
    if (same_name(name, "Content-Length")) {
        framing.lengths++;
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) return false;
        if (value.size() <= kLengthDigits) {
            uint64_t length = 0;
            for (char digit : value) length = length * 10 + static_cast<uint64_t>(digit - '0');
            framing.length = length;
        }
    } else if (same_name(name, "Transfer-Encoding")) {
        framing.encodings++;
        framing.chunked = value.size() == 7 && strncasecmp(value.data(), "chunked", 7) == 0;
    }
    return true;
}

}  // namespace

HeadVerdict judge_request_head(std::string_view bytes, bool ended, const HeadRules &rules) {
    std::string_view method;
    bool http_1_0 = false;
    Framing framing;
    size_t at = 0;
    for (bool first = true;; first = false) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos || end + 1 > rules.most_bytes) {
            if (bytes.size() > rules.most_bytes) return refused(431);
            return ended ? refused(400) : HeadVerdict{};
        }
        // A bare LF ends a line too: the library's Host line ends so.
        std::string_view line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos)
            return refused(400);
        at = end + 1;
        if (first) {
            if (const int fault = request_line_fault(line, method, http_1_0)) return refused(fault);
            continue;
        }
        if (line.empty()) break;
        // A folded line, a name that is no token or a value with control
        // bytes is a head that two readers could read two ways.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !token(line.substr(0, colon))) return refused(400);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (!field_text(value) || !take_framing(line.substr(0, colon), value, framing)) return refused(400);
    }
    if (framing.lengths > 1 || framing.encodings > 1 || (framing.encodings && (framing.lengths || http_1_0)) ||
        (framing.encodings && !framing.chunked))
        return refused(400);
    if (!rules.methods.empty() &&
        std::find(rules.methods.begin(), rules.methods.end(), method) == rules.methods.end()) {
        std::string allow;
        for (const std::string &name : rules.methods) allow += (allow.empty() ? "" : ", ") + name;
        return refused(405, allow);
    }
    const bool body = framing.encodings || (framing.lengths && framing.length != uint64_t{0});
    if (body && (method == "GET" || method == "HEAD")) return refused(400);
    if (framing.lengths && (!framing.length || *framing.length > rules.body_bytes)) return refused(413);
    return {HeadVerdict::Whole, at, 0, ""};
}
