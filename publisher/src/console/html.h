// The one writer of the console's pages. Markup comes only from literals
// in this program; every other text goes through text(), which escapes it
// for element content and quoted attribute values alike, so a hint line
// "<script>" shows as those characters.
#ifndef VELMORA_PUBLISHER_CONSOLE_HTML_H
#define VELMORA_PUBLISHER_CONSOLE_HTML_H

#include <cstddef>
#include <cstdint>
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

class Html {
public:
    Html &operator<<(Markup markup) {
        out_.append(markup.text());
        return *this;
    }
    // Any text: escaped.
    Html &text(std::string_view text);
    Html &number(int64_t number);
    // A value in a URL's query, percent-encoded, then escaped as text.
    Html &query_value(std::string_view value);

    const std::string &str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// text with &, <, >, " and ' as character references.
std::string escaped(std::string_view text);

// Every byte but unreserved ones as %XX.
std::string percent_encoded(std::string_view text);

#endif  // VELMORA_PUBLISHER_CONSOLE_HTML_H
