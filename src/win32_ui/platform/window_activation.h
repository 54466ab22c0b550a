// Whether a window is where the user works now: the surface gives a window the keyboard only
// then, as SetFocus would otherwise activate a window the user is not in. The system's answer,
// or one of the tests' own.
#pragma once

#include <windows.h>

namespace win32_ui::platform {

// UI thread only.
class WindowActivation {
public:
    virtual ~WindowActivation() = default;
    // Whether the window's top-level window is the active window of the calling thread.
    virtual bool is_active(HWND window) = 0;
};

// GetActiveWindow; lives for the whole process.
WindowActivation& system_window_activation();

}  // namespace win32_ui::platform
