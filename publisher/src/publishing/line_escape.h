// A text kept on one line: backslashes and control characters (below
// 0x20, 0x7f, and U+0080 to U+009F in UTF-8) as escapes (\\ and \xNN), so
// that line ends and '=' stay the format's own and a terminal shows the
// text rather than obeying it.
#ifndef VELMORA_PUBLISHER_LINE_ESCAPE_H
#define VELMORA_PUBLISHER_LINE_ESCAPE_H

#include <optional>
#include <string>
#include <string_view>

std::string line_escaped(std::string_view text);

// The text line_escaped made; nothing for a broken escape.
std::optional<std::string> line_unescaped(std::string_view line);

#endif  // VELMORA_PUBLISHER_LINE_ESCAPE_H
