#include "database/database_url.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr char kHidden[] = "***";

// Where a password may stand in a location, and what it reads as.
struct Span {
    size_t begin, end;
    std::string value;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" as its byte, as libpq reads a URL's parts.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Whether "name=" begins at in url: where a query parameter ends.
bool begins_parameter(const std::string &url, size_t at) {
    size_t end = at;
    while (end < url.size() && (isalnum(static_cast<unsigned char>(url[end])) || url[end] == '_')) end++;
    return end > at && end < url.size() && url[end] == '=';
}

void url_spans(const std::string &url, size_t rest, std::vector<Span> &spans) {
    // The user's part ends at the last '@': a password may hold '/' and
    // '@' as they are, and an '@' after it is hidden with it.
    if (const size_t at = url.rfind('@'); at != std::string::npos && at >= rest) {
        const size_t colon = url.find(':', rest);
        if (colon < at) spans.push_back({colon + 1, at, percent_decoded(url.substr(colon + 1, at - colon - 1))});
    }
    static const std::string kKey = "password=";
    for (size_t key = url.find(kKey, rest); key != std::string::npos; key = url.find(kKey, key + 1)) {
        if (url[key - 1] != '?' && url[key - 1] != '&') continue;
        const size_t value = key + kKey.size();
        size_t end = url.find('&', value);
        while (end != std::string::npos && !begins_parameter(url, end + 1)) end = url.find('&', end + 1);
        if (end == std::string::npos) end = url.size();
        spans.push_back({value, end, percent_decoded(url.substr(value, end - value))});
    }
}

// password=value in a key=value list, the value quoted ('...', with \'
// and \\) or up to a blank.
void keyword_spans(const std::string &text, std::vector<Span> &spans) {
    const auto blank = [](char c) { return isspace(static_cast<unsigned char>(c)) != 0; };
    for (size_t key = text.find("password"); key != std::string::npos; key = text.find("password", key + 1)) {
        if (key > 0 && !blank(text[key - 1])) continue;
        size_t at = key + 8;
        while (at < text.size() && blank(text[at])) at++;
        if (at == text.size() || text[at] != '=') continue;
        at++;
        while (at < text.size() && blank(text[at])) at++;
        const size_t begin = at;
        std::string value;
        if (at < text.size() && text[at] == '\'') {
            for (at++; at < text.size() && text[at] != '\''; at++) {
                if (text[at] == '\\' && at + 1 < text.size()) at++;
                value += text[at];
            }
            if (at < text.size()) at++;
        } else {
            while (at < text.size() && !blank(text[at])) value += text[at++];
        }
        if (at > begin) spans.push_back({begin, at, value});
    }
}

std::vector<Span> password_spans(const std::string &location) {
    std::vector<Span> spans;
    if (names_postgres(location))
        url_spans(location, location.find("://") + 3, spans);
    else
        keyword_spans(location, spans);
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    return spans;
}

// Every occurrence of what in text as with.
void replace_all(std::string &text, const std::string &what, const std::string &with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

bool names_postgres(const std::string &location) {
    for (const char *scheme : {"postgresql://", "postgres://"})
        if (location.rfind(scheme, 0) == 0) return true;
    return false;
}

std::vector<std::string> location_passwords(const std::string &location) {
    std::vector<std::string> passwords;
    for (const Span &span : password_spans(location))
        if (!span.value.empty()) passwords.push_back(span.value);
    return passwords;
}

std::string masked(const std::string &text, const std::string &location, const std::vector<std::string> &known) {
    std::vector<std::string> secrets = known;
    std::string display;
    if (!location.empty()) {
        // The spans may overlap: each hides from the end of the last.
        size_t from = 0;
        for (const Span &span : password_spans(location)) {
            secrets.push_back(location.substr(span.begin, span.end - span.begin));
            secrets.push_back(span.value);
            if (span.end <= from) continue;
            if (span.begin >= from) display += location.substr(from, span.begin - from) + kHidden;
            from = span.end;
        }
        display += location.substr(std::min(from, location.size()));
    }
    // The longest first, so that no part of one is left beside another.
    secrets.erase(std::remove(secrets.begin(), secrets.end(), std::string()), secrets.end());
    std::sort(secrets.begin(), secrets.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
    // Between the places the location stands, each secret goes.
    std::string shown;
    for (size_t from = 0;;) {
        const size_t at = location.empty() ? std::string::npos : text.find(location, from);
        std::string between = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        for (const std::string &secret : secrets) replace_all(between, secret, kHidden);
        shown += between;
        if (at == std::string::npos) return shown;
        shown += display;
        from = at + location.size();
    }
}
