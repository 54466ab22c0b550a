// The window chrome: attaching to a window, the caption bar's views, hit testing and the
// non-client messages of a window without a system caption.
#include "win32_ui/platform/window_chrome.h"

#include <commctrl.h>

#include <cmath>
#include <utility>
#include <vector>

#include "compat/win32_compat.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/platform/chrome_views.h"
#include "win32_ui/platform/dpi_scale.h"
#include "win32_ui/platform/swallowed_exceptions.h"

namespace win32_ui::modern {

namespace {

constexpr float caption_height = 44;        // DIPs
constexpr float caption_button_width = 46;  // DIPs
constexpr float icon_area_width = 48;       // DIPs
constexpr UINT reframe_flags = SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;

std::vector<layout::GridTrack> grid_rows(bool caption_shown) {
    return {layout::GridTrack::fixed(caption_shown ? caption_height : 0), layout::GridTrack::star(1)};
}

void set_visibility(View& view, layout::Visibility visibility) {
    layout::LayoutParams params = view.layout_params();
    if (params.visibility != visibility) {
        params.visibility = visibility;
        view.set_layout_params(params);
    }
}

}  // namespace

ChromeHit ChromeMetrics::hit_test(int x, int y) const noexcept {
    if (x < 0 || x >= client_width || y < 0 || y >= client_height) {
        return ChromeHit::none;
    }
    const int border = resize_border > 0 ? resize_border : 0;
    if (resizable && !zoomed && border > 0) {
        const bool top = y < border;
        const bool bottom = y >= client_height - border;
        const bool left = x < border;
        const bool right = x >= client_width - border;
        if (top && left)
            return ChromeHit::top_left;
        if (top && right)
            return ChromeHit::top_right;
        if (bottom && left)
            return ChromeHit::bottom_left;
        if (bottom && right)
            return ChromeHit::bottom_right;
        if (top)
            return ChromeHit::top;
        if (bottom)
            return ChromeHit::bottom;
        if (left)
            return ChromeHit::left;
        if (right)
            return ChromeHit::right;
    }
    if (y >= caption_height) {
        return ChromeHit::client;
    }
    const int w = caption_button_width;
    if (w > 0) {
        int next_left = client_width - w;  // the left edge of the last button placed
        if (x >= next_left) {
            return ChromeHit::close;
        }
        if (has_maximize_box) {
            next_left -= w;
            if (x >= next_left) {
                return ChromeHit::maximize;
            }
        }
        if (has_minimize_box && x >= next_left - w) {
            return ChromeHit::minimize;
        }
    }
    return x < icon_area_width ? ChromeHit::icon : ChromeHit::caption;
}

LRESULT non_client_code(ChromeHit hit) noexcept {
    switch (hit) {
    case ChromeHit::none: return HTNOWHERE;
    case ChromeHit::caption: return HTCAPTION;
    case ChromeHit::icon: return HTSYSMENU;
    case ChromeHit::maximize: return HTMAXBUTTON;
    case ChromeHit::left: return HTLEFT;
    case ChromeHit::right: return HTRIGHT;
    case ChromeHit::top: return HTTOP;
    case ChromeHit::bottom: return HTBOTTOM;
    case ChromeHit::top_left: return HTTOPLEFT;
    case ChromeHit::top_right: return HTTOPRIGHT;
    case ChromeHit::bottom_left: return HTBOTTOMLEFT;
    case ChromeHit::bottom_right: return HTBOTTOMRIGHT;
    // The minimise and close buttons are views that take pointer input themselves.
    case ChromeHit::client:
    case ChromeHit::minimize:
    case ChromeHit::close: return HTCLIENT;
    }
    return HTCLIENT;
}

WindowChrome::~WindowChrome() {
    detach();
}

bool WindowChrome::attach(HWND window, float scale, ChromeMode mode, bool enable, platform::DwmApi& dwm) {
    detach();
    if (window == nullptr || !IsWindow(window) || (mode != ChromeMode::caption_bar && mode != ChromeMode::frameless)) {
        return false;
    }
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    if ((style & WS_CHILD) != 0) {
        return false;
    }
    if (mode == ChromeMode::caption_bar && ((style & WS_SYSMENU) == 0 || (style & WS_CAPTION) != WS_CAPTION)) {
        return false;
    }
    window_ = window;
    dwm_ = &dwm;
    saved_caption_ = style & WS_CAPTION;
    DWORD border = 0;
    border_read_ = SUCCEEDED(dwm.get_attribute(window, DWMWA_BORDER_COLOR, border));
    border_at_attach_ = border_read_ ? border : DWMWA_COLOR_DEFAULT;
    mode_ = mode;
    scale_ = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
    if (!SetWindowSubclass(window, &WindowChrome::procedure, chrome_subclass_id, reinterpret_cast<DWORD_PTR>(this))) {
        window_ = nullptr;
        return false;
    }
    if ((mode == ChromeMode::frameless || enable) && !set_custom_frame(true)) {
        detach();
        return false;
    }
    return true;
}

void WindowChrome::detach() {
    if (has_window()) {
        RemoveWindowSubclass(window_, &WindowChrome::procedure, chrome_subclass_id);
        if (custom_frame_) {
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
            SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(style | saved_caption_));
            reframe();
        }
        if (mode_ == ChromeMode::frameless) {
            dwm_->set_attribute(window_, DWMWA_BORDER_COLOR, border_read_ ? border_at_attach_ : DWMWA_COLOR_DEFAULT);
        }
    }
    forget_window();
}

void WindowChrome::forget_window() {
    window_ = nullptr;
    title_ = nullptr;
    maximize_ = nullptr;
    root_grid_ = nullptr;
    caption_bar_ = nullptr;
    mode_ = ChromeMode::system_frame;
    border_at_attach_ = DWMWA_COLOR_DEFAULT;
    border_read_ = false;
    custom_frame_ = false;
    tracking_leave_ = false;
}

bool WindowChrome::set_custom_frame(bool enable) {
    if (!has_window() || (mode_ == ChromeMode::frameless && !enable)) {
        return false;
    }
    if (enable == custom_frame_) {
        return true;
    }
    SetLastError(0);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    if (style == 0 && GetLastError() != 0) {
        return false;
    }
    const DWORD changed = enable ? style & ~WS_CAPTION : style | saved_caption_;
    SetLastError(0);
    if (SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(changed)) == 0 && GetLastError() != 0) {
        return false;
    }
    custom_frame_ = enable;
    if (root_grid_ != nullptr) {
        root_grid_->set_rows(grid_rows(enable));
    }
    if (caption_bar_ != nullptr) {
        set_visibility(*caption_bar_, enable ? layout::Visibility::visible : layout::Visibility::collapsed);
    }
    if (!enable) {
        set_maximize_hover(false);
    }
    reframe();
    return true;
}

void WindowChrome::refresh_frame() {
    if (!has_window()) {
        return;
    }
    if (mode_ == ChromeMode::frameless && custom_frame_) {
        dwm_->set_attribute(window_, DWMWA_BORDER_COLOR, DWMWA_COLOR_NONE);
    }
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE);
}

void WindowChrome::set_scale(float scale) {
    if (!std::isfinite(scale) || !(scale > 0)) {
        return;
    }
    scale_ = scale;
    if (custom_frame_ && has_window()) {
        reframe();
    }
}

ChromeMode WindowChrome::mode() const {
    return has_window() ? mode_ : ChromeMode::system_frame;
}

bool WindowChrome::is_custom_frame_active() const {
    return has_window() && custom_frame_;
}

bool WindowChrome::has_caption_bar() const {
    return is_custom_frame_active() && mode_ == ChromeMode::caption_bar;
}

std::unique_ptr<View> WindowChrome::wrap_content(std::unique_ptr<View> content) {
    if (!has_window() || mode_ != ChromeMode::caption_bar) {
        return content;
    }
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    const bool minimize = (style & WS_MINIMIZEBOX) != 0;
    const bool maximize = (style & WS_MAXIMIZEBOX) != 0;

    auto grid =
        std::make_unique<GridPanel>(std::vector{layout::GridTrack::star(1)}, grid_rows(custom_frame_), 0.0f, 0.0f);
    std::vector<layout::GridTrack> columns{layout::GridTrack::star(1)};
    const std::size_t buttons = 1 + (minimize ? 1 : 0) + (maximize ? 1 : 0);
    columns.insert(columns.end(), buttons, layout::GridTrack::fixed(caption_button_width));
    auto bar = std::make_unique<GridPanel>(std::move(columns), std::vector{layout::GridTrack::star(1)}, 0.0f, 0.0f);
    bar->set_clip_to_bounds(true);
    if (!custom_frame_) {
        set_visibility(*bar, layout::Visibility::collapsed);
    }
    bar->add_child(std::make_unique<ChromeBarBackground>(), GridCell{0, 0, buttons + 1, 1});
    title_ = static_cast<ChromeTitle*>(
        bar->add_child(std::make_unique<ChromeTitle>(window_, load_window_icon_image(window_)), GridCell{0, 0}));
    std::size_t column = 1;
    if (minimize) {
        bar->add_child(make_caption_button(window_, CaptionAction::minimize), GridCell{column++, 0});
    }
    if (maximize) {
        maximize_ = static_cast<ChromeCaptionButton*>(
            bar->add_child(make_caption_button(window_, CaptionAction::maximize_or_restore), GridCell{column++, 0}));
    }
    bar->add_child(make_caption_button(window_, CaptionAction::close), GridCell{column, 0});

    if (content) {
        grid->add_child(std::move(content), GridCell{0, 1});
    }
    caption_bar_ = static_cast<GridPanel*>(grid->add_child(std::move(bar), GridCell{0, 0}));
    root_grid_ = grid.get();
    return grid;
}

View* WindowChrome::caption_bar() const {
    return caption_bar_;
}

int WindowChrome::pixels(float dips) const {
    const platform::DpiScale scale(static_cast<float>(std::max<UINT>(1, GetDpiForWindow(window_))), scale_);
    return static_cast<int>(std::lround(scale.to_pixels(dips)));
}

ChromeMetrics WindowChrome::metrics() const {
    ChromeMetrics metrics;
    if (!has_window()) {
        return metrics;
    }
    if (RECT client{}; GetClientRect(window_, &client)) {
        metrics.client_width = client.right - client.left;
        metrics.client_height = client.bottom - client.top;
    }
    const bool bar = mode_ == ChromeMode::caption_bar;
    metrics.caption_height = bar ? pixels(caption_height) : 0;
    const UINT dpi = std::max<UINT>(1, GetDpiForWindow(window_));
    metrics.resize_border = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi) + GetSystemMetricsForDpi(SM_CXFRAME, dpi);
    metrics.caption_button_width = bar ? pixels(caption_button_width) : 0;
    metrics.icon_area_width = bar ? pixels(icon_area_width) : 0;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    metrics.zoomed = IsZoomed(window_) != FALSE;
    metrics.resizable = (style & WS_THICKFRAME) != 0;
    metrics.has_minimize_box = (style & WS_MINIMIZEBOX) != 0;
    metrics.has_maximize_box = (style & WS_MAXIMIZEBOX) != 0;
    return metrics;
}

void WindowChrome::reframe() const {
    SetWindowPos(window_, nullptr, 0, 0, 0, 0, reframe_flags);
}

void WindowChrome::set_maximize_hover(bool hovered) {
    if (maximize_ != nullptr) {
        maximize_->set_non_client_hover(hovered);
    }
}

LRESULT WindowChrome::hit_test(LPARAM lparam) {
    LRESULT answer = 0;
    if (dwm_->default_window_procedure(window_, WM_NCHITTEST, 0, lparam, answer) && answer > HTCLIENT) {
        const bool has_maximize = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_MAXIMIZEBOX) != 0;
        if (answer != HTMAXBUTTON || has_maximize) {
            return answer;
        }
    }
    POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    ScreenToClient(window_, &point);
    return non_client_code(metrics().hit_test(point.x, point.y));
}

LRESULT CALLBACK WindowChrome::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                         DWORD_PTR reference) noexcept {
    auto* const chrome = reinterpret_cast<WindowChrome*>(reference);
    try {
        if (chrome == nullptr) {
            return DefSubclassProc(window, message, wparam, lparam);
        }
        if (message == WM_NCDESTROY) {
            RemoveWindowSubclass(window, &WindowChrome::procedure, chrome_subclass_id);
            chrome->forget_window();
            return DefSubclassProc(window, message, wparam, lparam);
        }
        return chrome->handle_message(message, wparam, lparam);
    } catch (...) {
        platform::count_swallowed_exception();
        return DefSubclassProc(window, message, wparam, lparam);
    }
}

LRESULT WindowChrome::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND window = window_;
    const auto pass_on = [&] { return DefSubclassProc(window, message, wparam, lparam); };
    if (!custom_frame_) {
        return pass_on();
    }
    switch (message) {
    case WM_NCCALCSIZE:
    case WM_NCPAINT: return 0;  // the whole window is client area
    case WM_NCHITTEST: return hit_test(lparam);
    case WM_NCMOUSEMOVE: {
        const bool over_maximize = wparam == HTMAXBUTTON;
        set_maximize_hover(over_maximize);
        if (over_maximize && !tracking_leave_) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_NONCLIENT, window, 0};
            tracking_leave_ = TrackMouseEvent(&track) != FALSE;
        }
        return pass_on();
    }
    case WM_NCMOUSELEAVE:
        tracking_leave_ = false;
        set_maximize_hover(false);
        return pass_on();
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        if (wparam == HTMAXBUTTON && (GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZEBOX) != 0) {
            PostMessageW(window, WM_SYSCOMMAND, IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE, 0);
            return 0;
        }
        return pass_on();
    case WM_NCACTIVATE:
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE);
        // lParam -1 keeps the default handling from painting a non-client area.
        return DefSubclassProc(window, message, wparam, IsIconic(window) ? lparam : -1);
    case WM_ACTIVATE: RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE); return pass_on();
    case WM_SIZE:
        if (maximize_ != nullptr) {
            maximize_->invalidate();  // the maximise and restore glyphs differ
        }
        return pass_on();
    case WM_SETTEXT: {
        const LRESULT result = pass_on();
        if (title_ != nullptr) {
            title_->invalidate();
        }
        return result;
    }
    case WM_GETMINMAXINFO: {
        const LRESULT result = pass_on();
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        auto* const info = reinterpret_cast<MINMAXINFO*>(lparam);
        if (info != nullptr && GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
            // A maximised window covers exactly the work area, not the frame the system adds.
            info->ptMaxPosition = {monitor.rcWork.left - monitor.rcMonitor.left,
                                   monitor.rcWork.top - monitor.rcMonitor.top};
            info->ptMaxSize = {monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top};
        }
        return result;
    }
    default: return pass_on();
    }
}

}  // namespace win32_ui::modern
