// The popup window: its class and procedure, placement, corners, and closing with or without
// giving the focus back (and ending the owner's menu mode, on F10 or Alt).
#include "win32_ui/platform/popup_window.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "win32_ui/platform/dpi_scale.h"
#include "win32_ui/platform/popup_placement.h"
#include "win32_ui/platform/swallowed_exceptions.h"

namespace win32_ui::modern {

namespace {

bool register_popup_class(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(instance, popup_window_class, &existing)) {
        return true;
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DROPSHADOW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = popup_window_class;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// What WM_CLOSE's wParam asks of a popup closing.
constexpr WPARAM close_with_refocus = 0;
constexpr WPARAM close_deactivated = 1;    // a click elsewhere: the focus stays where it went
constexpr WPARAM close_leaving_menus = 2;  // F10 or Alt: the owner's menu mode ends as well
constexpr LPARAM key_was_down = 1 << 30;   // a key message's auto-repeat bit

bool key_is_down(int virtual_key) noexcept {
    return (static_cast<unsigned short>(GetKeyState(virtual_key)) & 0x8000) != 0;
}

std::uint32_t monitor_dpi(HMONITOR monitor, HWND owner) {
    UINT x = 0;
    UINT y = 0;
    if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x != 0) {
        return x;
    }
    return std::max<UINT>(1, GetDpiForWindow(owner));
}

bool is_popup(HWND window) {
    wchar_t name[32]{};
    return GetClassNameW(window, name, static_cast<int>(std::size(name))) > 0 &&
           std::wstring_view(name) == popup_window_class;
}

}  // namespace

void close_popups_of(HWND owner) {
    EnumThreadWindows(
        GetWindowThreadProcessId(owner, nullptr),
        [](HWND window, LPARAM context) -> BOOL {
            if (GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(context) && is_popup(window)) {
                // Posted: the popup may be the window whose input led here.
                PostMessageW(window, WM_CLOSE, close_deactivated, 0);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(owner));
}

PopupWindow::~PopupWindow() {
    close_window(false);
}

bool PopupWindow::show(HWND owner, const RECT& anchor, std::unique_ptr<View> content, ui::graphics::Size content_size,
                       const ui::graphics::Palette& palette, float scale, bool align_right, bool topmost) {
    close_window(false);
    if (owner == nullptr || !IsWindow(owner) || !content) {
        return false;
    }
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    if (!register_popup_class(instance, &PopupWindow::procedure)) {
        return false;
    }
    const HMONITOR monitor = MonitorFromRect(&anchor, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) {
        return false;
    }
    const platform::DpiScale dpi_scale(static_cast<float>(monitor_dpi(monitor, owner)), scale);
    const platform::PopupPlacement placement =
        platform::place_popup({anchor.left, anchor.top, anchor.right, anchor.bottom},
                              {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom}, content_size,
                              dpi_scale.to_pixels(1), align_right);
    const ui::graphics::PixelRect& rect = placement.rect;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;

    owner_ = owner;
    popup_ =
        CreateWindowExW(WS_EX_TOOLWINDOW | (topmost ? WS_EX_TOPMOST : 0), popup_window_class, L"",
                        WS_POPUP | WS_CLIPCHILDREN, rect.left, rect.top, width, height, owner, nullptr, instance, this);
    if (popup_ == nullptr) {
        owner_ = nullptr;
        return false;
    }
    const int diameter = platform::popup_corner_diameter(dpi_scale);
    if (const HRGN corners = CreateRoundRectRgn(0, 0, width + 1, height + 1, diameter, diameter)) {
        if (!SetWindowRgn(popup_, corners, FALSE)) {
            DeleteObject(corners);  // the popup stays rectangular
        }
    }
    host_.set_scale(scale);
    if (!host_.attach(popup_, palette)) {
        close_window(false);
        return false;
    }
    host_.set_content(std::move(content));
    ShowWindow(popup_, SW_SHOWNORMAL);
    UpdateWindow(popup_);
    SetForegroundWindow(popup_);
    if (topmost) {
        SetWindowPos(popup_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    }
    return true;
}

bool PopupWindow::show_context_menu(HWND owner, POINT point, std::vector<MenuEntry> entries,
                                    std::function<void(std::uint32_t id)> on_command,
                                    const ui::graphics::Palette& palette, const MenuLayout& layout) {
    if (entries.empty()) {
        return false;
    }
    auto menu = std::make_unique<MenuView>(std::move(entries), std::move(on_command), layout);
    const ui::graphics::Size size = menu->preferred_size();
    const RECT anchor{point.x, point.y, point.x + 1, point.y + 1};
    return show(owner, anchor, std::move(menu), size, palette, 1.0f, false, false);
}

void PopupWindow::post_close() {
    if (popup_ != nullptr) {
        PostMessageW(popup_, WM_CLOSE, close_with_refocus, 0);
    }
}

void PopupWindow::apply_palette(const ui::graphics::Palette& palette) {
    if (popup_ != nullptr) {
        host_.apply_palette(palette);
    }
}

bool PopupWindow::is_visible() const {
    return popup_ != nullptr && IsWindowVisible(popup_);
}

void PopupWindow::close_window(bool refocus) {
    if (popup_ == nullptr) {
        return;
    }
    const HWND owner = owner_;
    const HWND popup = popup_;
    const bool was_foreground = GetForegroundWindow() == popup;
    DestroyWindow(popup);
    if (popup_ != nullptr) {  // WM_NCDESTROY did not come through the procedure
        host_.detach();
        popup_ = nullptr;
    }
    owner_ = nullptr;
    if (refocus && was_foreground && owner != nullptr && IsWindow(owner)) {
        SetForegroundWindow(owner);
        SetFocus(owner);
    }
}

LRESULT CALLBACK PopupWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    try {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return DefWindowProcW(window, message, wparam, lparam);
        }
        if (auto* const popup = reinterpret_cast<PopupWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            return popup->handle_message(window, message, wparam, lparam);
        }
    } catch (...) {
        platform::count_swallowed_exception();
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT PopupWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE && window == popup_) {
            PostMessageW(window, WM_CLOSE, close_deactivated, 0);
        }
        break;
    case WM_CLOSE:
        if (window == popup_) {
            const HWND owner = owner_;
            close_window(wparam != close_deactivated);
            if (wparam == close_leaving_menus && owner != nullptr && IsWindow(owner)) {
                SendMessageW(owner, menu_mode_end_message, 0, 0);
            }
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (const std::optional<WPARAM> close = close_for_key(message, wparam, lparam)) {
            PostMessageW(window, WM_CLOSE, *close, 0);
            return 0;
        }
        break;
    case WM_DPICHANGED: PostMessageW(window, WM_CLOSE, close_with_refocus, 0); return 0;
    case WM_NCDESTROY:
        if (window == popup_) {
            host_.detach();
            popup_ = nullptr;
            owner_ = nullptr;
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::optional<WPARAM> PopupWindow::close_for_key(UINT message, WPARAM key, LPARAM flags) {
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (!down) {
        // Alt released with nothing else pressed since it went down ends the menus, as on Windows.
        return key == VK_MENU && std::exchange(alt_alone_, false) ? std::optional(close_leaving_menus) : std::nullopt;
    }
    const bool repeat = (flags & key_was_down) != 0;
    alt_alone_ = key == VK_MENU && (alt_alone_ || !repeat);
    if (key == VK_ESCAPE && message == WM_KEYDOWN) {
        return close_with_refocus;
    }
    if (key == VK_F10 && !repeat && !key_is_down(VK_SHIFT) && !key_is_down(VK_CONTROL)) {
        return close_leaving_menus;
    }
    return std::nullopt;
}

}  // namespace win32_ui::modern
