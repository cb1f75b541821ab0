// A form as a browser posts it (application/x-www-form-urlencoded): '+'
// is a space here, unlike in the library's request targets.
#ifndef VELMORA_PUBLISHER_CONSOLE_FORM_FIELDS_H
#define VELMORA_PUBLISHER_CONSOLE_FORM_FIELDS_H

#include <map>
#include <optional>
#include <string>
#include <string_view>

using FormFields = std::map<std::string, std::string>;

// The fields of body, or nothing when a name comes twice or a field is
// over limit bytes decoded.
std::optional<FormFields> parse_form(std::string_view body, size_t limit = 4096);

// The value of name in the query of a console address ("/app?name=..."),
// form-decoded; empty when absent.
std::string query_field(std::string_view target, std::string_view name);

#endif  // VELMORA_PUBLISHER_CONSOLE_FORM_FIELDS_H
