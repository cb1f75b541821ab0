#include "core/web_address.h"

#include <cstdint>
#include <cstring>

#include "core/text_field.h"

namespace {

bool starts_without_case(const char *text, size_t length, const char *prefix) {
    for (; *prefix; text++, prefix++, length--) {
        if (length == 0) return false;
        const char lower = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (lower != *prefix) return false;
    }
    return true;
}

bool is_host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A head of "host:port": a scheme-less address, not a scheme.
bool is_host_and_port(const char *text, size_t length) {
    size_t at = 0;
    while (at < length && is_host_character(text[at])) at++;
    if (at == 0 || at == length || text[at] != ':') return false;
    uint32_t port = 0;
    size_t digits = 0;
    for (at++; at < length && text[at] >= '0' && text[at] <= '9' && digits < 6; at++, digits++)
        port = port * 10 + static_cast<uint32_t>(text[at] - '0');
    if (digits == 0 || digits > 5 || port > 65535) return false;
    return at == length;
}

// The text before the first "/", "?" or "#": only there can a scheme or a
// port stand; a colon after it belongs to the path, the query or the fragment.
size_t head_length(const char *text, size_t length) {
    size_t at = 0;
    while (at < length && text[at] != '/' && text[at] != '?' && text[at] != '#') at++;
    return at;
}

}  // namespace

bool web_address_for_shell(const char *url, char *buffer, size_t bytes) {
    // Blanks around the address are the feed line's, not the address's.
    const TextSpan span = without_blanks(url);
    const char *text = span.text;
    const size_t length = span.length;
    const size_t head = head_length(text, length);
    bool prefixed;
    if (starts_without_case(text, length, "http://") || starts_without_case(text, length, "https://")) {
        prefixed = false;
    } else if (length == 0 || memchr(text, '\\', length)) {
        return false;  // nothing, or a path or share
    } else if (!memchr(text, ':', head) || is_host_and_port(text, head)) {
        prefixed = true;
    } else {
        return false;  // another scheme, which the shell would run as readily as a page
    }
    const size_t prefix = prefixed ? 7 : 0;
    if (prefix + length + 1 > bytes) return false;
    memcpy(buffer, "http://", prefix);
    memcpy(buffer + prefix, text, length);
    buffer[prefix + length] = 0;
    return true;
}
