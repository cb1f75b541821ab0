// The one writer of the console's pages. Markup comes only from literals
// in this program; every other text goes through text(), which escapes it
// for element content and quoted attribute values alike, so a hint line
// "<script>" shows as those characters. A text bound for a URL goes
// through the writer of its place: a query value is percent-encoded, an
// address from outside is let into an href only when it is a web address.
#ifndef VELMORA_PUBLISHER_CONSOLE_HTML_H
#define VELMORA_PUBLISHER_CONSOLE_HTML_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Markup written as it stands: a string literal, checked at compile time
// to be one, so that no runtime text can pass for markup.
class Markup {
public:
    template <size_t N>
    consteval Markup(const char (&literal)[N]) : text_(literal, N - 1) {}
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

// A field of a URL's query.
struct QueryField {
    std::string_view name;
    std::string_view value;
};
using Query = std::initializer_list<QueryField>;

class Html {
public:
    Html &operator<<(Markup markup) {
        out_.append(markup.text());
        return *this;
    }
    // Any text: escaped.
    Html &text(std::string_view text);
    Html &number(int64_t number);

    // <a href="path?query#fragment">text</a>, a page of the console, or a
    // section of it (fragment "#draft"); unseen as post_button's.
    Html &link(Markup path, Query query, std::string_view text, Markup fragment = "", std::string_view unseen = {});
    // <a href="url">text</a>, a page elsewhere: url as href_url lets it
    // into the attribute.
    Html &web_link(std::string_view url, std::string_view text);
    // <input type="hidden" name="name" value="value">
    Html &hidden(Markup name, std::string_view value);
    // A form that posts to path?query, opened and holding token as the
    // field csrf; the caller writes the rest and closes it.
    Html &post_form(Markup path, Query query, std::string_view token, Markup form_class = "");
    // A form of one button: label, then unseen for screen readers alone
    // (which row's button it is), when given.
    Html &post_button(Markup path, Query query, std::string_view token, std::string_view label,
                      std::string_view unseen = {});

    const std::string &str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    // unseen for screen readers alone, after a space; nothing when empty.
    void hidden_label(std::string_view unseen);

    std::string out_;
};

// text with &, <, >, " and ' as character references.
std::string escaped(std::string_view text);

// Every byte but unreserved ones as %XX.
std::string percent_encoded(std::string_view text);

// path, then the query with each name and value percent-encoded:
// ("/app", {{"name", "C++ Tool"}}) is "/app?name=C%2B%2B%20Tool".
std::string path_with_query(std::string_view path, Query query);

// What href_url gives for an address it does not let through.
inline constexpr char kNoWebAddress[] = "about:invalid";

// url as a page may put it in an href: trimmed of what a browser trims (C0
// controls and spaces at either end, tabs and line breaks anywhere), the
// controls and spaces left in it percent-encoded, when its scheme is http:
// or https: in any case; otherwise kNoWebAddress, so that no javascript:,
// data: or scheme-relative address from outside becomes a live link.
std::string href_url(std::string_view url);

#endif  // VELMORA_PUBLISHER_CONSOLE_HTML_H
