// A borderless, shadowed, rounded top-level window that shows one view (a menu) next to an
// anchor rectangle, closes itself when it loses activation, on Escape, F10, Alt or a DPI change,
// and gives the keyboard focus back to the window that opened it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/graphics/palette.h"
#include "win32_ui/modern/menu_view.h"
#include "win32_ui/platform/window_host.h"

namespace win32_ui::modern {

// The popups' window class.
inline constexpr const wchar_t* popup_window_class = L"Win32UiViewPopup";

// Closes the popups `owner` has open, from their own message queue, leaving the focus where it
// is: a window that stops taking input (a modal box disables it) chooses nothing from a menu.
void close_popups_of(HWND owner);

// Shows one popup at a time; showing again replaces the open one. Owned by the window that
// opens it; UI thread only.
class PopupWindow {
public:
    PopupWindow() = default;
    ~PopupWindow();  // destroys an open popup without giving the focus back
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    // Opens the content (of the size in DIPs) below the anchor (screen pixels), or above it
    // when only there it fits, inside the anchor's monitor's work area; `align_right` lines
    // the popup's right edge up with the anchor's. The content is consumed in every case. False,
    // with nothing open, for a dead owner, no content, or a failed window or host.
    bool show(HWND owner, const RECT& anchor, std::unique_ptr<View> content, ui::graphics::Size content_size,
              const ui::graphics::Palette& palette, float scale, bool align_right, bool topmost);
    // A menu of the entries at a screen point (a 1 × 1 anchor); false for no entries.
    bool show_context_menu(HWND owner, POINT point, std::vector<MenuEntry> entries,
                           std::function<void(std::uint32_t id)> on_command, const ui::graphics::Palette& palette,
                           const MenuLayout& layout);

    // Closes the popup and gives the focus back to the owner when the popup had it.
    void close() { close_window(true); }
    // The same, from the popup's own message queue: for handlers running inside its content.
    void post_close();
    void apply_palette(const ui::graphics::Palette& palette);
    bool is_visible() const;
    HWND window() const noexcept { return popup_; }
    WindowHost& host() noexcept { return host_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void close_window(bool refocus);
    // How a key sent to the popup closes it (WM_CLOSE's wParam): Escape gives the focus back to
    // the owner; F10, or Alt pressed and released alone, also end the owner's menu mode, as they
    // leave a menu on Windows. Nothing for any other key.
    std::optional<WPARAM> close_for_key(UINT message, WPARAM key, LPARAM flags);

    WindowHost host_;         // owns the popup's surface
    HWND popup_ = nullptr;    // the open popup
    HWND owner_ = nullptr;    // the window that opened it, while it is open
    bool alt_alone_ = false;  // Alt is down in the popup, and no other key came since
};

}  // namespace win32_ui::modern
