// The window host: binding, palette and theme changes, sizes and the DPI change.
#include "win32_ui/platform/window_host.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "win32_ui/platform/dpi_scale.h"
#include "win32_ui/platform/native_host.h"
#include "win32_ui/platform/popup_window.h"
#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/platform/window_background.h"
#include "win32_ui/platform/window_geometry.h"

namespace win32_ui::modern {

namespace {

constexpr float caption_bar_height = 44;  // DIPs

std::uint32_t dpi_of(HWND window) {
    return std::max<UINT>(1, GetDpiForWindow(window));
}

}  // namespace

WindowHost::WindowHost() = default;

WindowHost::~WindowHost() {
    detach();
}

bool WindowHost::attach(HWND window, const ui::graphics::Palette& palette) {
    if (window == nullptr || !IsWindow(window)) {
        return false;
    }
    detach();
    window_ = window;
    if (!surface_.attach(window, palette)) {
        window_ = nullptr;
        return false;
    }
    if (!SetWindowSubclass(window, &WindowHost::procedure, window_host_subclass_id,
                           reinterpret_cast<DWORD_PTR>(this))) {
        surface_.detach();
        window_ = nullptr;
        return false;
    }
    if (chrome_mode_ != ChromeMode::system_frame &&
        !chrome_.attach(window, surface_.scale(), chrome_mode_, !palette.high_contrast, *dwm_) &&
        chrome_mode_ == ChromeMode::frameless) {
        detach();
        return false;
    }
    platform::apply_class_background(window, palette);
    platform::apply_window_attributes(window, palette, !chrome_.is_custom_frame_active(), *dwm_);
    chrome_.refresh_frame();
    return true;
}

bool WindowHost::attach_themed(HWND window, ui::graphics::ThemeMode mode, std::uint32_t accent,
                               const ui::graphics::SystemTheme& system) {
    const ui::graphics::Palette palette = ui::graphics::resolve_palette(mode, accent, system);
    if (!attach(window, palette)) {
        return false;
    }
    theme_.emplace(mode, accent, system);
    if (!(theme_->palette() == palette)) {
        apply_palette(theme_->palette());
    }
    return true;
}

void WindowHost::detach() {
    surface_.detach();
    chrome_.detach();
    if (has_live_window()) {
        RemoveWindowSubclass(window_, &WindowHost::procedure, window_host_subclass_id);
    }
    window_ = nullptr;
    theme_.reset();
}

bool WindowHost::is_attached() const {
    return has_live_window();
}

void WindowHost::set_content(std::unique_ptr<View> content) {
    surface_.set_content(chrome_.wrap_content(std::move(content)));
    surface_.set_pinned_view(chrome_.caption_bar());
}

void WindowHost::apply_palette(const ui::graphics::Palette& palette) {
    surface_.set_palette(palette);
    if (chrome_.mode() == ChromeMode::caption_bar) {
        chrome_.set_custom_frame(!palette.high_contrast);
    }
    if (has_live_window()) {
        platform::apply_class_background(window_, palette);
        platform::apply_window_attributes(window_, palette, !chrome_.is_custom_frame_active(), *dwm_);
    }
    chrome_.refresh_frame();
}

bool WindowHost::set_theme_mode(ui::graphics::ThemeMode mode) {
    if (!theme_ || !theme_->set_mode(mode)) {
        return false;
    }
    apply_palette(theme_->palette());
    return true;
}

std::optional<ui::graphics::ThemeMode> WindowHost::theme_mode() const {
    return theme_ ? std::optional(theme_->mode()) : std::nullopt;
}

void WindowHost::set_scale(float scale) {
    surface_.set_scale(scale);
    chrome_.set_scale(scale);
}

void WindowHost::set_client_size(ui::graphics::Size size) {
    client_size_ = platform::sanitized_size(size);
}

void WindowHost::set_min_client_size(ui::graphics::Size size) {
    min_client_size_ = platform::sanitized_size(size);
}

void WindowHost::set_margin(float margin) {
    margin_ = platform::sanitized_margin(margin);
}

void WindowHost::set_chrome_mode(ChromeMode mode) {
    if (!has_live_window()) {
        chrome_mode_ = mode;
    }
}

RECT WindowHost::outer_size(ui::graphics::Size client, std::uint32_t dpi) const {
    const ui::graphics::PixelSize pixels =
        platform::client_pixels(client, platform::DpiScale(static_cast<float>(dpi), surface_.scale()));
    RECT rect{0, 0, pixels.width, pixels.height};
    if (chrome_.has_caption_bar()) {
        // The caption row is client area.
        const ui::graphics::Size with_caption{client.width, client.height + caption_bar_height};
        rect.bottom =
            platform::client_pixels(with_caption, platform::DpiScale(static_cast<float>(dpi), surface_.scale())).height;
    }
    if (has_live_window() && !chrome_.is_custom_frame_active()) {
        AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                                 GetMenu(window_) != nullptr,
                                 static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi);
    }
    return rect;
}

bool WindowHost::fit_to_monitor(HWND reference, bool centre) {
    if (!has_live_window() || !(client_size_.width > 0) || !(client_size_.height > 0)) {
        return false;
    }
    const std::uint32_t dpi = dpi_of(window_);
    const RECT outer = outer_size(client_size_, dpi);
    const HMONITOR monitor =
        MonitorFromWindow(reference != nullptr && IsWindow(reference) ? reference : window_, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    RECT current{};
    if (!GetMonitorInfoW(monitor, &info) || !GetWindowRect(window_, &current)) {
        return false;
    }
    const platform::DpiScale scale(static_cast<float>(dpi), surface_.scale());
    const ui::graphics::PixelRect placed = platform::fit_to_work_area(
        {outer.right - outer.left, outer.bottom - outer.top},
        {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom},
        platform::covering_pixels(margin_, scale), centre, {current.left, current.top, current.right, current.bottom});
    return SetWindowPos(window_, nullptr, placed.left, placed.top, placed.right - placed.left,
                        placed.bottom - placed.top, SWP_NOACTIVATE | SWP_NOZORDER) != FALSE;
}

platform::WindowMetrics WindowHost::metrics() const {
    platform::WindowMetrics metrics;
    if (!has_live_window()) {
        return metrics;
    }
    metrics.dpi = dpi_of(window_);
    const platform::DpiScale scale(static_cast<float>(metrics.dpi), surface_.scale());
    if (RECT client{}; GetClientRect(window_, &client)) {
        metrics.client_width = scale.to_dips(static_cast<float>(client.right - client.left));
        metrics.client_height = scale.to_dips(static_cast<float>(client.bottom - client.top));
    }
    metrics.pixels_per_dip = scale.to_pixels(1);
    metrics.palette = &surface_.palette();
    metrics.localization_revision = surface_.localization().revision();
    return metrics;
}

void WindowHost::focus_native(View* view) {
    if (!has_live_window()) {
        return;
    }
    const HWND child = native_focus_window(view);
    SetFocus(child != nullptr ? child : window_);
}

LRESULT CALLBACK WindowHost::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                       DWORD_PTR reference) noexcept {
    auto* const host = reinterpret_cast<WindowHost*>(reference);
    try {
        if (host == nullptr) {
            return DefSubclassProc(window, message, wparam, lparam);
        }
        if (message == WM_NCDESTROY) {
            RemoveWindowSubclass(window, &WindowHost::procedure, window_host_subclass_id);
            host->window_ = nullptr;
            return DefSubclassProc(window, message, wparam, lparam);
        }
        return host->handle_message(window, message, wparam, lparam);
    } catch (...) {
        platform::count_swallowed_exception();
        return DefSubclassProc(window, message, wparam, lparam);
    }
}

LRESULT WindowHost::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED: {
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        if (theme_ && theme_->refresh_palette()) {
            const ui::graphics::Palette palette = theme_->palette();
            apply_palette(palette);
            if (palette_changed_) {
                palette_changed_(palette);
            }
        }
        return result;
    }
    case WM_GETMINMAXINFO: {
        const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
        auto* const info = reinterpret_cast<MINMAXINFO*>(lparam);
        if (info != nullptr && has_live_window()) {
            const RECT minimum = outer_size(min_client_size_, dpi_of(window));
            if (min_client_size_.width > 0) {
                info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, minimum.right - minimum.left);
            }
            if (min_client_size_.height > 0) {
                info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, minimum.bottom - minimum.top);
            }
        }
        return result;
    }
    case WM_ENABLE:
        if (wparam == FALSE) {
            close_popups_of(window);
        }
        return DefSubclassProc(window, message, wparam, lparam);
    case WM_DPICHANGED:
        // The window takes the system's rectangle first; the surface below then remakes its
        // fonts for the new DPI.
        if (const auto* suggested = reinterpret_cast<const RECT*>(lparam)) {
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOACTIVATE | SWP_NOZORDER);
        }
        return DefSubclassProc(window, message, wparam, lparam);
    default: return DefSubclassProc(window, message, wparam, lparam);
    }
}

}  // namespace win32_ui::modern
