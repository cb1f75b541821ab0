// The demo's main window: the current hint (a click opens it), the number of
// hints after a download, the result of the last action, and a Hint menu.
#ifndef VELMORA_HINT_WINDOW_H
#define VELMORA_HINT_WINDOW_H

#include <windows.h>

#include "demo_options.h"

// Creates and shows the window, which starts the library as it is created
// and closes it as it is destroyed; its destruction ends the message loop.
// Returns nullptr when the window cannot be made.
HWND create_hint_window(HINSTANCE instance, const DemoOptions &options, int show);

#endif  // VELMORA_HINT_WINDOW_H
