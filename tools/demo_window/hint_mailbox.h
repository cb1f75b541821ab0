// The library's callbacks, carried over to the window's thread. They run on
// the library's worker as well as on the host's thread, so they never touch
// a window: each copies what it got into a message and posts it to the
// window, whose own procedure shows it.
#ifndef VELMORA_HINT_MAILBOX_H
#define VELMORA_HINT_MAILBOX_H

#include <windows.h>

#include <memory>

#include "velmora.h"

// Posted with lParam a HintText, which the receiver owns: take it with
// take_hint_text.
constexpr UINT kHintMessage = WM_APP + 1;
// Posted with wParam the number of hints after a feed download.
constexpr UINT kCountMessage = WM_APP + 2;

struct HintText {
    // The library keeps no text longer than 999 characters.
    char line1[VELMORA_TEXT_BYTES];
    char line2[VELMORA_TEXT_BYTES];
};

// From now on the callbacks post to window.
void mailbox_attach(HWND window);
// No callback posts from now on, and the hints still queued for window are
// freed. Call it on window's thread, before the window is gone.
void mailbox_detach(HWND window);

std::unique_ptr<HintText> take_hint_text(LPARAM message_parameter);

// The callbacks for _velmora_init.
void VELMORA_CALLBACK mailbox_display(const char *line1, const char *line2) noexcept;
void VELMORA_CALLBACK mailbox_count(int32_t count) noexcept;

#endif  // VELMORA_HINT_MAILBOX_H
