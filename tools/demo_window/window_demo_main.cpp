// A windowed host of the library: the current hint in a window of its own,
// updated from the library's callbacks through posted messages.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "demo_options.h"
#include "hint_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    DemoOptions options;
    std::string error;
    if (!parse_demo_options(__argc, __argv, options, error)) {
        MessageBoxA(nullptr, (error + "\n\nUsage: " + kDemoUsage).c_str(), "Velmora window demo",
                    MB_OK | MB_ICONERROR);
        return 2;
    }
    if (!create_hint_window(instance, options, show)) return 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
