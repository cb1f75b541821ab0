/*
 * Rewrites runtime text byte by byte for element content, attribute values and URL queries, and
 * appends it to the page's one string, where each writer returns the page so that calls chain.
 */
#include "console/html.h"

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the & of a reference just written is not escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string percent_encoded(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would index before kHex; the bytes C3 A9 become %C3%A9.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

Html &Html::text(std::string_view text) {
    out_ += escaped(text);
    return *this;
}

Html &Html::number(int64_t number) {
    out_ += std::to_string(number);
    return *this;
}

Html &Html::query_value(std::string_view value) { return text(percent_encoded(value)); }
