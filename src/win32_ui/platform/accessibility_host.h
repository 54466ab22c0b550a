// The seam through which a surface feeds its window's UI Automation host: binding, metrics,
// the window messages it answers, routed events and semantics refreshes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "win32_ui/modern/view_events.h"

namespace win32_ui::modern {
class ViewRoot;
}

namespace win32_ui::platform {

// Installed in a surface, which owns it and calls it on the UI thread only: attach after the
// window is subclassed, set_metrics whenever the DPI, zoom or scroll offset may have changed,
// handle_message before the surface's own message table, on_event for every routed event,
// refresh_and_raise once per layout pass that changed semantics, detach before the window or
// the surface goes.
class AccessibilityHost {
public:
    virtual ~AccessibilityHost() = default;
    virtual void attach(HWND window, modern::ViewRoot& root) = 0;
    virtual void detach() = 0;
    virtual void set_metrics(std::uint32_t dpi, float scale, float scroll_offset) = 0;
    // The result of a message the host answered (WM_GETOBJECT, its marshalled calls); empty
    // for the others.
    virtual std::optional<LRESULT> handle_message(UINT message, WPARAM wparam, LPARAM lparam) = 0;
    virtual void on_event(const modern::Event& event) = 0;
    virtual void refresh_and_raise() = 0;
};

}  // namespace win32_ui::platform
