// A text kept on one line: backslashes and control characters as escapes
// (\\ and \xNN), so that line ends and '=' stay the format's own.
#ifndef VELMORA_PUBLISHER_LINE_ESCAPE_H
#define VELMORA_PUBLISHER_LINE_ESCAPE_H

#include <optional>
#include <string>
#include <string_view>

std::string line_escaped(std::string_view text);

// The text line_escaped made; nothing for a broken escape.
std::optional<std::string> line_unescaped(std::string_view line);

#endif  // VELMORA_PUBLISHER_LINE_ESCAPE_H
