#include "hint_mailbox.h"

#include <new>

namespace {

// Guards target, so that no callback posts to a window that is being torn
// down: once detach has cleared it under the lock, no post can follow.
SRWLOCK target_lock = SRWLOCK_INIT;
HWND target = nullptr;

void copy_text(char (&to)[VELMORA_TEXT_BYTES], const char *from) {
    size_t i = 0;
    if (from)
        for (; i + 1 < sizeof to && from[i]; i++) to[i] = from[i];
    to[i] = 0;
}

bool post(UINT message, WPARAM wparam, LPARAM lparam) {
    AcquireSRWLockExclusive(&target_lock);
    const bool posted = target && PostMessageA(target, message, wparam, lparam);
    ReleaseSRWLockExclusive(&target_lock);
    return posted;
}

}  // namespace

void mailbox_attach(HWND window) {
    AcquireSRWLockExclusive(&target_lock);
    target = window;
    ReleaseSRWLockExclusive(&target_lock);
}

void mailbox_detach(HWND window) {
    AcquireSRWLockExclusive(&target_lock);
    target = nullptr;
    ReleaseSRWLockExclusive(&target_lock);
    MSG queued;
    while (PeekMessageA(&queued, window, kHintMessage, kHintMessage, PM_REMOVE)) take_hint_text(queued.lParam);
}

std::unique_ptr<HintText> take_hint_text(LPARAM message_parameter) {
    return std::unique_ptr<HintText>(reinterpret_cast<HintText *>(message_parameter));
}

void VELMORA_CALLBACK mailbox_display(const char *line1, const char *line2) noexcept {
    // The library's texts are gone when this returns: copy them now. Nothing
    // may be thrown into the library, so a failed allocation only skips a hint.
    std::unique_ptr<HintText> text(new (std::nothrow) HintText);
    if (!text) return;
    copy_text(text->line1, line1);
    copy_text(text->line2, line2);
    if (post(kHintMessage, 0, reinterpret_cast<LPARAM>(text.get()))) text.release();
}

void VELMORA_CALLBACK mailbox_count(int32_t count) noexcept { post(kCountMessage, static_cast<WPARAM>(count), 0); }
