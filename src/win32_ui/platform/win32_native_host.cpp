// The Win32 native host: its peer, the child window's lifetime, subclass, font, look and
// placement with the clip under the pinned view.
#include "win32_ui/platform/win32_native_host.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "win32_ui/layout/dip_to_pixels.h"
#include "win32_ui/platform/dpi_scale.h"
#include "win32_ui/platform/swallowed_exceptions.h"

namespace win32_ui::modern {

using platform::NativeHostContext;
using platform::NativeHostPlacement;
using platform::NativeNotification;
using ui::graphics::PixelRect;

namespace {

// WS_EX_LAYOUTRTL | WS_EX_RTLREADING | WS_EX_RIGHT | WS_EX_LEFTSCROLLBAR.
constexpr LONG_PTR right_to_left_styles = 0x00407000;

PixelRect pixel_rect(const RECT& rect) noexcept {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

RECT win32_rect(const PixelRect& rect) noexcept {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

ui::graphics::Rect times(const ui::graphics::Rect& rect, float scale) noexcept {
    return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

}  // namespace

// Forwards every call to the host that made it; owned by that host's NativeHost base.
class Win32NativeHost::Peer final : public platform::NativeViewPeer {
public:
    explicit Peer(Win32NativeHost& host) noexcept : host_(host) {}

    std::uint32_t native_traits() const override { return host_.native_traits(); }
    HWND window() const override { return host_.child_; }
    bool attach(HWND parent, const NativeHostContext& context) override {
        return context.palette != nullptr && host_.attach_window(parent, context);
    }
    bool adopt(HWND existing, bool borrowed, const NativeHostContext& context) override {
        return context.palette != nullptr && host_.adopt_window(existing, borrowed, context);
    }
    void detach() override { host_.destroy_window(); }
    void update(const NativeHostContext& context) override { host_.apply_context(context); }
    void place(const NativeHostPlacement& placement) override { host_.place_window(placement); }
    bool translate(const NativeNotification& notification, Event& event) override {
        return host_.translate_notification(notification, event);
    }

private:
    Win32NativeHost& host_;
};

Win32NativeHost::Win32NativeHost(std::int32_t control_id, ui::graphics::Size size_hint)
    : NativeHost(control_id, size_hint) {
    set_peer(std::make_unique<Peer>(*this));
}

Win32NativeHost::~Win32NativeHost() {
    release_peer();
}

void Win32NativeHost::apply_style(const ui::graphics::Palette&) {
    if (child_ != nullptr) {
        InvalidateRect(child_, nullptr, TRUE);
    }
}

void Win32NativeHost::fit_height(float, const ui::graphics::Palette&) {}

bool Win32NativeHost::translate_notification(const NativeNotification&, Event&) {
    return false;
}

float Win32NativeHost::window_height(float arranged_height) const {
    return arranged_height;
}

std::uint32_t Win32NativeHost::native_traits() const {
    return 23;
}

bool Win32NativeHost::borrows_window() const {
    return false;
}

void Win32NativeHost::on_locale_changed(std::wstring_view) {
    if (child_ != nullptr) {
        InvalidateRect(child_, nullptr, TRUE);
    }
}

void Win32NativeHost::set_right_to_left(bool right_to_left) {
    if (!has_live_child()) {
        return;
    }
    const LONG_PTR style = GetWindowLongPtrW(child_, GWL_EXSTYLE);
    SetWindowLongPtrW(child_, GWL_EXSTYLE,
                      right_to_left ? style | right_to_left_styles : style & ~right_to_left_styles);
    SetWindowPos(child_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    InvalidateRect(child_, nullptr, TRUE);
}

bool Win32NativeHost::attach_window(HWND parent, const NativeHostContext& context) {
    if (has_live_child()) {
        apply_context(context);
        return GetParent(child_) == parent;
    }
    destroy_window();
    child_ = create_window(parent);
    borrowed_ = borrows_window();
    if (child_ == nullptr || !subclass_child()) {
        return false;
    }
    set_font_dpi(GetDpiForWindow(parent));
    apply_context(context);
    return true;
}

bool Win32NativeHost::adopt_window(HWND existing, bool borrowed, const NativeHostContext& context) {
    if (existing == nullptr || !IsWindow(existing)) {
        return false;
    }
    destroy_window();
    child_ = existing;
    borrowed_ = true;  // until the subclass holds, the window stays its owner's
    if (!subclass_child()) {
        return false;
    }
    borrowed_ = borrowed;
    set_font_dpi(GetDpiForWindow(existing));
    apply_context(context);
    return true;
}

bool Win32NativeHost::subclass_child() {
    if (SetWindowSubclass(child_, &Win32NativeHost::child_procedure, native_child_subclass_id,
                          reinterpret_cast<DWORD_PTR>(this))) {
        return true;
    }
    if (!borrowed_) {
        DestroyWindow(child_);
    }
    child_ = nullptr;
    return false;
}

void Win32NativeHost::set_font_dpi(std::uint32_t dpi) {
    if (child_ == nullptr || dpi == font_dpi_) {
        return;
    }
    const platform::DpiScale scale(static_cast<float>(dpi), 1);
    const int height = -static_cast<int>(std::lround(scale.points_to_pixels(10)));
    vantrel::UniqueFont font(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                                         L"Segoe UI"));
    if (!font) {
        return;  // the old font stays
    }
    SendMessageW(child_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    font_ = std::move(font);
    font_dpi_ = dpi;
}

void Win32NativeHost::apply_context(const NativeHostContext& context) {
    if (context.palette != nullptr) {
        // Palettes compare field by field: their padding bytes mean nothing.
        const bool changed =
            !palette_set_ || !(*context.palette == palette_) || context.palette_revision != palette_revision_;
        palette_ = *context.palette;
        palette_set_ = true;
        palette_revision_ = context.palette_revision;
        if (changed && has_live_child()) {
            restore_region(false);
            apply_style(palette_);
            clip_state_.clip_applied = false;
        }
    }
    if (!context.locale.empty() &&
        (context.locale != locale_ || context.localization_revision != localization_revision_)) {
        locale_ = context.locale;
        localization_revision_ = context.localization_revision;
        on_locale_changed(locale_);
    }
    if (context.right_to_left != right_to_left_) {
        restore_region(false);
        right_to_left_ = context.right_to_left;
        set_right_to_left(right_to_left_);
        clip_state_.clip_applied = false;
    }
}

void Win32NativeHost::place_window(const NativeHostPlacement& placement) {
    if (!has_live_child()) {
        return;
    }
    const float scale = platform::normalize_scale(placement.scale);
    if (platform::scale_differs(scale_, scale)) {
        restore_region(false);
        scale_ = scale;
        apply_style(palette_);
        clip_state_.clip_applied = false;
    }
    const std::uint32_t dpi = std::max<std::uint32_t>(1, placement.dpi);
    const platform::DpiScale dpi_scale(static_cast<float>(dpi), scale_);
    set_font_dpi(dpi_scale.effective_dpi());
    fit_height(placement.content_bounds.height, palette_);

    const ui::graphics::Rect& bounds = placement.content_bounds;
    platform::NativePlacementInput input;
    input.bounds = pixel_rect(layout::dip_rect_to_pixels(
        times({bounds.x, bounds.y - placement.scroll_offset, bounds.width, bounds.height}, scale_), dpi));
    input.window_height =
        std::max(0, static_cast<std::int32_t>(std::lround(dpi_scale.to_pixels(window_height(bounds.height)))));
    if (placement.clip) {
        input.clip = pixel_rect(layout::dip_rect_to_pixels(times(*placement.clip, scale_), dpi));
    }
    input.view_visible = placement.visibility == layout::Visibility::visible;
    if (has_last_rect_) {
        input.last_rect = pixel_rect(last_rect_);
    }
    input.clip_state = clip_state_;
    const LONG_PTR style = GetWindowLongPtrW(child_, GWL_STYLE);
    input.window_visible = (style & WS_VISIBLE) != 0;

    if (((style & WS_DISABLED) == 0) != placement.enabled) {
        EnableWindow(child_, placement.enabled ? TRUE : FALSE);
    }
    const platform::NativePlacementPlan plan = platform::plan_native_placement(input);
    if (plan.restore_before_move) {
        restore_region(false);
    }
    if (!plan.move) {
        return;
    }
    const RECT window = win32_rect(plan.window);
    if (!SetWindowPos(child_, nullptr, window.left, window.top, window.right - window.left, window.bottom - window.top,
                      SWP_NOZORDER | SWP_NOACTIVATE | (plan.visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW))) {
        return;  // the next placement tries again
    }
    last_rect_ = window;
    has_last_rect_ = true;
    if (plan.apply_clip) {
        apply_clip(*plan.apply_clip);
    } else if (plan.restore_after) {
        restore_region(true);
    }
}

void Win32NativeHost::apply_clip(const PixelRect& local_clip) {
    if (!clip_state_.region_saved) {
        // Kept only when the child has a region of its own, which the clip then intersects.
        vantrel::UniqueRegion own(CreateRectRgn(0, 0, 0, 0));
        if (own && GetWindowRgn(child_, own.get()) != ERROR) {
            saved_region_ = std::move(own);
        }
        clip_state_.region_saved = true;
    }
    const RECT local = win32_rect(local_clip);
    vantrel::UniqueRegion clip(CreateRectRgnIndirect(&local));
    if (!clip || (saved_region_ && CombineRgn(clip.get(), clip.get(), saved_region_.get(), RGN_AND) == ERROR)) {
        return;
    }
    if (SetWindowRgn(child_, clip.get(), TRUE)) {
        clip.release();  // the system owns it now
        clip_state_.clip_applied = true;
        clip_state_.clip = local_clip;
    }
}

void Win32NativeHost::restore_region(bool redraw) {
    if (child_ == nullptr || !clip_state_.region_saved) {
        return;
    }
    vantrel::UniqueRegion copy;
    if (saved_region_) {
        copy.reset(CreateRectRgn(0, 0, 0, 0));
        if (copy && CombineRgn(copy.get(), saved_region_.get(), nullptr, RGN_COPY) == ERROR) {
            copy.reset();
        }
    }
    if (SetWindowRgn(child_, copy.get(), redraw ? TRUE : FALSE)) {
        copy.release();
    }
    saved_region_.reset();
    clip_state_ = {};
}

void Win32NativeHost::destroy_window() {
    restore_region(false);
    if (has_live_child()) {
        RemoveWindowSubclass(child_, &Win32NativeHost::child_procedure, native_child_subclass_id);
        if (!borrowed_) {
            DestroyWindow(child_);
        }
    }
    child_ = nullptr;
    font_.reset();
    font_dpi_ = 0;
    saved_region_.reset();
    has_last_rect_ = false;
    clip_state_ = {};
    palette_set_ = false;
    palette_revision_ = 0;
}

LRESULT CALLBACK Win32NativeHost::child_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                                  DWORD_PTR reference) noexcept {
    try {
        if (auto* const host = reinterpret_cast<Win32NativeHost*>(reference)) {
            return host->child_message(window, message, wparam, lparam);
        }
    } catch (...) {
        platform::count_swallowed_exception();
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT Win32NativeHost::child_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SETFOCUS:
        if (const HWND parent = GetParent(window)) {
            SendMessageW(parent, platform::native_focus_message, 0, reinterpret_cast<LPARAM>(window));
        }
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR: {
        // The surface's shortcuts, Tab traversal and key routing see the key first.
        platform::ForwardedKey key{message, wparam, static_cast<std::int64_t>(lparam), false};
        if (const HWND parent = GetParent(window)) {
            SendMessageW(parent, platform::forwarded_key_message, reinterpret_cast<WPARAM>(window),
                         reinterpret_cast<LPARAM>(&key));
        }
        if (key.handled) {
            return 0;
        }
        break;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, &Win32NativeHost::child_procedure, native_child_subclass_id);
        if (child_ == window) {
            child_ = nullptr;
        }
        break;
    default: break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace win32_ui::modern
