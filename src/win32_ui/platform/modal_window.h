// Which window a disabled owner waits for: the box a modal loop names on its owner while it
// runs, so that the input still reaching the owner goes to that box alone, never to a tooltip
// or a menu the owner also owns.
#pragma once

#include <windows.h>

namespace win32_ui::platform {

// Names `modal` as the window `owner` waits for while it lives, and names again what it
// replaced (the box of an outer modal loop with the same owner) when it goes. Held by the
// modal loop on the UI thread.
class ModalWindowScope {
public:
    ModalWindowScope(HWND owner, HWND modal) noexcept;
    ~ModalWindowScope();
    ModalWindowScope(const ModalWindowScope&) = delete;
    ModalWindowScope& operator=(const ModalWindowScope&) = delete;

private:
    HWND owner_;
    HWND replaced_;  // the name before this scope's; null when there was none
};

// The window `owner` waits for, followed down while that window waits for one of its own: the
// box a modal loop named while it shows, or else, for a modal window of the system's (a file
// dialog), a visible, enabled window the owner owns that takes the activation. Null when none.
HWND modal_window_of(HWND owner);

}  // namespace win32_ui::platform
