#include "console/html.h"

#include <strings.h>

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

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void append_percent(std::string &out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// A C0 control or a space: what a browser trims from an address's ends.
bool control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string percent_encoded(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out += static_cast<char>(c);
        else
            append_percent(out, c);
    }
    return out;
}

std::string path_with_query(std::string_view path, Query query) {
    std::string out(path);
    char separator = '?';
    for (const QueryField &field : query) {
        out += separator;
        out += percent_encoded(field.name);
        out += '=';
        out += percent_encoded(field.value);
        separator = '&';
    }
    return out;
}

std::string href_url(std::string_view url) {
    while (!url.empty() && control_or_space(url.front())) url.remove_prefix(1);
    while (!url.empty() && control_or_space(url.back())) url.remove_suffix(1);
    std::string cleaned;
    for (char c : url) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (control_or_space(c) || c == '\x7f')
            append_percent(cleaned, static_cast<unsigned char>(c));
        else
            cleaned += c;
    }
    const size_t colon = cleaned.find(':');
    if (colon == std::string::npos) return kNoWebAddress;  // relative, or "//host": not an address from outside
    const std::string_view scheme = std::string_view(cleaned).substr(0, colon);
    return same_letters(scheme, "http") || same_letters(scheme, "https") ? cleaned : kNoWebAddress;
}

Html &Html::text(std::string_view text) {
    out_ += escaped(text);
    return *this;
}

Html &Html::number(int64_t number) {
    out_ += std::to_string(number);
    return *this;
}

Html &Html::link(Markup path, Query query, std::string_view text, Markup fragment, std::string_view unseen) {
    *this << "<a href=\"";
    this->text(path_with_query(path.text(), query)) << fragment << "\">";
    this->text(text);
    hidden_label(unseen);
    return *this << "</a>";
}

Html &Html::web_link(std::string_view url, std::string_view text) {
    *this << "<a href=\"";
    this->text(href_url(url)) << "\">";
    return this->text(text) << "</a>";
}

void Html::hidden_label(std::string_view unseen) {
    if (unseen.empty()) return;
    *this << " <span class=\"hidden-label\">";
    text(unseen) << "</span>";
}

Html &Html::hidden(Markup name, std::string_view value) {
    *this << "<input type=\"hidden\" name=\"" << name << "\" value=\"";
    return text(value) << "\">";
}

Html &Html::post_form(Markup path, Query query, std::string_view token, Markup form_class) {
    *this << "<form method=\"post\" action=\"";
    text(path_with_query(path.text(), query)) << "\"";
    if (!form_class.text().empty()) *this << " class=\"" << form_class << "\"";
    *this << ">";
    return hidden("csrf", token);
}

Html &Html::post_button(Markup path, Query query, std::string_view token, std::string_view label,
                        std::string_view unseen) {
    post_form(path, query, token) << "<button type=\"submit\">";
    text(label);
    hidden_label(unseen);
    return *this << "</button></form>";
}
