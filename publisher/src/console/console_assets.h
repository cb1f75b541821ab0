// The console's style sheet (/console.css) and its one script
// (/console.js), kept as files of their own in assets/ and built into the
// program as they stand there.
#ifndef VELMORA_PUBLISHER_CONSOLE_ASSETS_H
#define VELMORA_PUBLISHER_CONSOLE_ASSETS_H

#include <string_view>

extern const std::string_view kConsoleStyle;
extern const std::string_view kConsoleScript;

#endif  // VELMORA_PUBLISHER_CONSOLE_ASSETS_H
