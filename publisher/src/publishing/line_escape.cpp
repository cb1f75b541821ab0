#include "publishing/line_escape.h"

#include <cstdio>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hex_escape(unsigned char c) {
    char escape[8];
    snprintf(escape, sizeof escape, "\\x%02x", c);
    return escape;
}

// U+0080 to U+009F in UTF-8: a terminal may obey these as it does the
// controls below 0x20.
bool c1_control_at(std::string_view text, size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xc2 && at + 1 < text.size() &&
           (static_cast<unsigned char>(text[at + 1]) & 0xe0) == 0x80;
}

}  // namespace

std::string line_escaped(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size(); at++) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            out += hex_escape(c);
        } else if (c1_control_at(text, at)) {
            out += hex_escape(c) + hex_escape(static_cast<unsigned char>(text[++at]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> line_unescaped(std::string_view line) {
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '\\') {
            out += '\\';
            i++;
            continue;
        }
        if (i + 3 >= line.size() || line[i + 1] != 'x') return std::nullopt;
        const int high = hex_digit(line[i + 2]), low = hex_digit(line[i + 3]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return out;
}
