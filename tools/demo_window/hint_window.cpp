/*
 * Shows the library's hints in a plain Win32 window whose lifetime is also the library session's.
 * Creating the window builds the controls, attaches the mailbox and starts the session; destroying
 * it undoes this in reverse. Clicks and menu steps call the library directly and put the result in
 * the status label, while hints and counts come back as posted messages and are shown by the
 * window procedure. One WindowState, held in the window's user data, ties the handlers together,
 * and they run on the window's own thread.
 */
#include "hint_window.h"

#include <string>

#include "demo_session.h"
#include "hint_mailbox.h"
#include "velmora.h"
#include "window_demo_ids.h"

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 190;
constexpr int kMargin = 12;

struct WindowState {
    DemoOptions options;
    HWND hint = nullptr;
    HWND count = nullptr;
    HWND status = nullptr;
    HFONT hint_font = nullptr;
};

// Looks the code up in a small table; a code outside it reads "unknown", and show_result still
// prints its number beside that.
const char *result_name(int32_t result) {
    static const struct {
        int32_t code;
        const char *name;
    } kNames[] = {
        {VELMORA_OK, "OK"},
        {VELMORA_REFUSED, "refused"},
        {VELMORA_NO_RESOURCE, "no resource"},
        {VELMORA_BUSY, "busy, try again shortly"},
        {VELMORA_OFFLINE, "offline"},
    };
    for (const auto &entry : kNames)
        if (entry.code == result) return entry.name;
    return "unknown";
}

void show_result(const WindowState &state, const char *action, int32_t result) {
    const std::string text = std::string(action) + ": " + std::to_string(result) + " (" + result_name(result) + ")";
    SetWindowTextA(state.status, text.c_str());
}

// A label spans the client width less both margins, 520 - 2 * 12 = 496 pixels. A child window has
// no menu, so CreateWindowExA takes the control id in the menu parameter.
HWND add_label(HWND parent, int id, const char *text, DWORD style, int y, int height) {
    HWND label = CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | style, kMargin, y,
                                 kClientWidth - 2 * kMargin, height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return label;
}

HMENU make_menu() {
    HMENU hint = CreatePopupMenu();
    AppendMenuA(hint, MF_STRING, kNextInOrderCommand, "&Next hint (in order)");
    AppendMenuA(hint, MF_STRING, kRandomCommand, "&Random hint");
    AppendMenuA(hint, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(hint, MF_STRING, kExitCommand, "E&xit");
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(hint), "&Hint");
    return bar;
}

// The labels are stacked by fixed positions: the hint covers 12 to 68, the count 80 to 100, the
// status 102 to 122 and the version 130 to 178, which leaves the 12 pixel margin at the bottom of
// the 190. A taller label means moving those below it and raising kClientHeight.
void create_controls(HWND window, WindowState &state) {
    // SS_NOTIFY: the hint reports clicks to this window.
    state.hint = add_label(window, kHintControl, "", SS_CENTER | SS_NOTIFY | SS_SUNKEN, kMargin, 56);
    state.hint_font = CreateFontA(-17, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Tahoma");
    // If no font could be made, the label keeps the default one that add_label set. The control
    // does not own the font, so WM_NCDESTROY deletes it.
    if (state.hint_font) SendMessageA(state.hint, WM_SETFONT, reinterpret_cast<WPARAM>(state.hint_font), FALSE);
    state.count = add_label(window, kCountControl, "", SS_LEFT, 80, 20);
    state.status = add_label(window, kStatusControl, "Click the hint to open it; the Hint menu steps.", SS_LEFT,
                             102, 20);
    char version[VELMORA_VERSION_BYTES];
    _velmora_version(version);
    add_label(window, kVersionControl, version, SS_LEFT, 130, 48);
}

// The state goes into the user data before the controls exist, because they send messages to this
// window and the procedure needs the state to answer them. The options are copied, so the caller's
// object is not needed once the window is created.
LRESULT on_create(HWND window, const CREATESTRUCTA &create) {
    auto *state = new WindowState{*static_cast<const DemoOptions *>(create.lpCreateParams)};
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    create_controls(window, *state);
    // Before the start, whose first hint is posted from this thread.
    mailbox_attach(window);
    const int32_t started = start_demo_session(state->options);
    // A failed start does not stop the window from opening: the status label tells the result, and
    // the destruction later closes the session as usual.
    if (started != VELMORA_OK) show_result(*state, "Start", started);
    const std::string count =
        "Hints: " + std::to_string(_velmora_counthints()) + " (defaults; no feed download yet)";
    SetWindowTextA(state->count, count.c_str());
    // The timer counts in milliseconds, so 5 seconds become 5000; with 0 no timer is set and the
    // window stays until it is closed.
    if (state->options.seconds > 0)
        SetTimer(window, kCloseTimer, static_cast<UINT>(state->options.seconds) * 1000u, nullptr);
    return 0;
}

// Controls and menu both arrive as WM_COMMAND, told apart by ids that do not overlap (101 to 104
// and 201 to 203). A hint chosen here is only posted by the display callback, so the status label
// changes first and the hint text follows when the message loop gets to it.
void on_command(HWND window, WindowState &state, int id, int notification) {
    if (id == kHintControl && notification == STN_CLICKED) {
        // Runs a due download before it returns, so the window may wait a moment.
        show_result(state, "Click", _velmora_hintclick());
    } else if (id == kNextInOrderCommand) {
        show_result(state, "Next hint in order", _velmora_selecthint(-2, 1, 1));
    } else if (id == kRandomCommand) {
        show_result(state, "Random hint", _velmora_selecthint(-1, 1, 1));
    } else if (id == kExitCommand) {
        DestroyWindow(window);
    }
}

void on_destroy(HWND window) {
    KillTimer(window, kCloseTimer);
    // After the close no callback runs; the detach frees what is still queued.
    close_demo_session();
    mailbox_detach(window);
    PostQuitMessage(0);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CREATE) return on_create(window, *reinterpret_cast<const CREATESTRUCTA *>(lparam));
    auto *state = reinterpret_cast<WindowState *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Messages such as WM_NCCREATE arrive before WM_CREATE has stored the state, and user data is
    // zero until then.
    if (!state) return DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
    case kHintMessage: {
        // The message carries ownership of the text: taking it into a unique_ptr frees it when
        // this case returns.
        const std::unique_ptr<HintText> text = take_hint_text(lparam);
        const std::string shown = std::string(text->line1) + "\r\n" + text->line2;
        SetWindowTextA(state->hint, shown.c_str());
        return 0;
    }
    case kCountMessage: {
        const std::string shown =
            "Hints: " + std::to_string(static_cast<int32_t>(wparam)) + " after the feed download";
        SetWindowTextA(state->count, shown.c_str());
        return 0;
    }
    case WM_COMMAND:
        on_command(window, *state, LOWORD(wparam), HIWORD(wparam));
        return 0;
    case WM_SETCURSOR:
        // The static control passes WM_SETCURSOR up to its parent, with wparam naming the window
        // under the pointer. TRUE ends the handling here; otherwise the default would set the
        // arrow again.
        if (reinterpret_cast<HWND>(wparam) == state->hint) {
            SetCursor(LoadCursor(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_CTLCOLORSTATIC:
        // The hint reads as a link.
        if (reinterpret_cast<HWND>(lparam) == state->hint) {
            SetTextColor(reinterpret_cast<HDC>(wparam), RGB(0, 0, 160));
            SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
            // The returned brush paints the label's background. It belongs to the system and must
            // not be deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_TIMER:
        if (wparam == kCloseTimer) DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        on_destroy(window);
        return 0;
    // The last message the window gets. The child labels are gone by now, so the font is no longer
    // in use, and the user data is cleared so that nothing can reach the deleted state. WM_DESTROY
    // would be too early, since the children still exist then.
    case WM_NCDESTROY:
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        if (state->hint_font) DeleteObject(state->hint_font);
        delete state;
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

HWND create_hint_window(HINSTANCE instance, const DemoOptions &options, int show) {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIcon(nullptr, IDI_INFORMATION);
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = VELMORA_WINDOW_DEMO_CLASS;
    if (!RegisterClassExA(&window_class)) return nullptr;

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The constants give the client area; this grows the rectangle by the border, caption and menu
    // bar (the TRUE), so left and top turn negative and the outer size is the difference of the
    // edges.
    RECT frame = {0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, style, TRUE, 0);
    // WM_CREATE is handled inside this call, so the session has been started by the time it
    // returns. The first hint waits in the queue until the caller's message loop runs.
    HWND window = CreateWindowExA(0, VELMORA_WINDOW_DEMO_CLASS, "Velmora window demo", style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                  make_menu(), instance, const_cast<DemoOptions *>(&options));
    if (window) {
        ShowWindow(window, show);
        UpdateWindow(window);
    }
    return window;
}
