// The surface's binding to its window: attach and detach, the subclass procedure and its
// message table, the settings, the hooks into the view root, and the Surface handle.
#include "win32_ui/platform/surface.h"

#include <commctrl.h>

#include <utility>

#include "win32_ui/localization/windows_locale_formatter.h"
#include "win32_ui/modern/interactive.h"
#include "win32_ui/platform/input_modality.h"
#include "win32_ui/platform/modal_window.h"
#include "win32_ui/platform/semantics_automation_host.h"
#include "win32_ui/platform/surface_impl.h"
#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/platform/themed_controls.h"
#include "win32_ui/platform/window_background.h"

namespace win32_ui::modern {

using platform::AccessibilityHost;
using platform::count_swallowed_exception;
using platform::forwarded_key_message;
using platform::ForwardedKey;
using platform::native_focus_message;
using platform::normalize_scale;
using platform::PointerInfoSource;
using platform::scale_differs;
using platform::system_pointer_info;
using platform::system_window_activation;
using platform::TooltipTable;
using platform::WindowActivation;
using ui::graphics::PaletteColor;

namespace {

// DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS: a dialog manager leaves Tab, the arrows
// and characters to the surface.
constexpr LRESULT surface_dialog_code = 0x83;

// The keys, presses, wheel turns and menu requests a user aims at the window.
bool is_user_input(UINT message) noexcept {
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
    case WM_POINTERDOWN:
    case WM_POINTERUP:
    case WM_POINTERWHEEL:
    case WM_POINTERHWHEEL: return true;
    default: return false;
    }
}

// Holds a flag at a value while it lives.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) noexcept : flag_(flag), saved_(std::exchange(flag, value)) {}
    ~FlagScope() { flag_ = saved_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

// Draws a window's children now (RDW_UPDATENOW), frames included.
void redraw_children(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

// Keeps a window and its children from drawing while it lives (WM_SETREDRAW), leaving what they
// must draw to its owner; nothing for a null window. The window must be visible: the end of the
// suspension makes it so.
class RedrawSuspension {
public:
    explicit RedrawSuspension(HWND window) noexcept : window_(window) {
        if (window_ != nullptr) {
            SendMessageW(window_, WM_SETREDRAW, FALSE, 0);
        }
    }
    ~RedrawSuspension() {
        if (window_ != nullptr) {
            SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
        }
    }
    RedrawSuspension(const RedrawSuspension&) = delete;
    RedrawSuspension& operator=(const RedrawSuspension&) = delete;

private:
    HWND window_;
};

vantrel::UniqueBrush solid_brush(std::uint32_t colorref) {
    return vantrel::UniqueBrush(CreateSolidBrush(colorref));
}

}  // namespace

Surface::Impl::Impl()
    : localization_(L"zh-CN"),
      accessibility_(std::make_unique<platform::windows::accessibility::SemanticsAutomationHost>()),
      pointer_source_(&system_pointer_info()),
      wheel_source_(&platform::system_wheel_setting()),
      activation_(&system_window_activation()) {
    localization_.set_formatter(platform::windows::shared_locale_formatter());
    root_.set_frame_scheduler(this);
    root_.set_input_adapter(this);
    root_.on_semantics_changed([this](std::uint64_t) { on_semantics_changed(); });
    root_.on_event([this](Event& event) {
        if (accessibility_) {
            accessibility_->on_event(event);
        }
    });
    root_.on_key_preview([this](KeyEvent& event) { preview_shortcut(event); });
    root_.on_default_event([this](Event& event) { run_sender_command(event); });
    root_.focus_manager().on_focus_changed(
        [this](View*, View* current, FocusOrigin origin) { on_focus_changed(current, origin); });
    root_.on_root_changed([this](View* root) { on_content_changed(root); });
    root_.on_view_detached([this](const View& view) { forget_view(view); });
}

Surface::Impl::~Impl() {
    if (accessibility_) {
        accessibility_->detach();
    }
    // No callback of the root may reach this object while its members go.
    root_.on_semantics_changed({});
    root_.on_event({});
    root_.set_input_adapter(nullptr);
    root_.focus_manager().on_focus_changed({});
    root_.set_frame_scheduler(nullptr);
    root_.on_root_changed({});
    root_.on_view_detached({});
    root_.on_key_preview({});
    root_.on_default_event({});
}

bool Surface::Impl::attach(HWND window, const ui::graphics::Palette& palette) {
    detach();
    if (window == nullptr || !IsWindow(window)) {
        return false;
    }
    window_ = window;
    palette_ = palette;
    const UINT dpi = GetDpiForWindow(window);
    dpi_ = dpi != 0 ? dpi : 96;
    create_fonts();
    control_brush_ = solid_brush(palette_.color(PaletteColor::surface));
    if (!SetWindowSubclass(window, &Impl::procedure, surface_subclass_id, reinterpret_cast<DWORD_PTR>(this))) {
        window_ = nullptr;
        return false;
    }
    if (accessibility_) {
        accessibility_->attach(window, root_);
        accessibility_->set_metrics(dpi_, scale_, scroll_offset_);
    }
    read_animation_setting();
    if (root_.animation_clock()->is_animating()) {
        request_frame();
    }
    relayout();
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

void Surface::Impl::detach() {
    if (window_ != nullptr && !captured_.empty() && GetCapture() == window_) {
        captured_.clear();
        ReleaseCapture();
    } else {
        captured_.clear();
    }
    if (accessibility_) {
        accessibility_->detach();
    }
    tooltips_.destroy();
    if (frame_timer_) {
        KillTimer(window_, timer_id());
        frame_timer_ = false;
    }
    if (window_ != nullptr && IsWindow(window_)) {
        RemoveWindowSubclass(window_, &Impl::procedure, surface_subclass_id);
    }
    window_ = nullptr;
}

void Surface::Impl::on_window_destroyed() {
    if (window_ != nullptr) {
        RemoveWindowSubclass(window_, &Impl::procedure, surface_subclass_id);
    }
    if (accessibility_) {
        accessibility_->detach();
    }
    tooltips_.destroy();
    captured_.clear();
    frame_timer_ = false;  // the timer ends with the window
    window_ = nullptr;
}

LRESULT CALLBACK Surface::Impl::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                          DWORD_PTR reference) noexcept {
    auto* const impl = reinterpret_cast<Impl*>(reference);
    try {
        if (impl == nullptr) {
            return DefSubclassProc(window, message, wparam, lparam);
        }
        if (message == WM_NCDESTROY) {
            impl->on_window_destroyed();
            return DefSubclassProc(window, message, wparam, lparam);
        }
        return impl->message(window, message, wparam, lparam);
    } catch (...) {
        // The system cannot take an exception: the message gets the default handling instead.
        count_swallowed_exception();
        return DefSubclassProc(window, message, wparam, lparam);
    }
}

LRESULT Surface::Impl::message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    platform::note_input(platform::input_modality_of(message));
    std::optional<LRESULT> answered;
    if (accessibility_) {
        answered = accessibility_->handle_message(message, wparam, lparam);
    }
    if (!answered) {
        answered = window_message(window, message, wparam, lparam);
    }
    if (!answered) {
        answered = input_message(message, wparam, lparam);
    }
    if (!answered) {
        answered = native_control_message(window, message, wparam, lparam);
    }
    return answered ? *answered : DefSubclassProc(window, message, wparam, lparam);
}

std::optional<LRESULT> Surface::Impl::window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE: return on_size(window, wparam, lparam);
    case WM_SETFOCUS:
        // Back from another window, a menu or a box: typing goes on where the focus is.
        if (has_content() && root_.focus_manager().focused() == nullptr) {
            // The window came to the front: the content stays where the user left it. Opened
            // or reached by the keyboard, it shows where the keys now go.
            const FlagScope quiet(reveals_focus_, false);
            move_focus(false, platform::initial_focus_origin());
        } else {
            pass_keyboard_focus_on();
        }
        repaint();
        return 0;
    case WM_KILLFOCUS:
        menu_bar_keys_.interrupt();
        cancel_mouse_press(nullptr);
        repaint();
        return 0;
    case WM_PAINT: return on_paint();
    case WM_ERASEBKGND:
        // What the system uncovered shows the theme until the frame covers it.
        platform::erase_background(reinterpret_cast<HDC>(wparam), palette_);
        return 1;
    case WM_SETTINGCHANGE: read_animation_setting(); return DefSubclassProc(window, message, wparam, lparam);
    case WM_GETDLGCODE: return surface_dialog_code;
    case WM_TIMER:
        if (wparam != timer_id()) {
            return std::nullopt;
        }
        KillTimer(window, timer_id());
        frame_timer_ = false;
        // The frame follows in WM_PAINT, which ticks the animations: they repaint their views.
        RedrawWindow(window, nullptr, nullptr, RDW_INTERNALPAINT);
        return 0;
    case WM_DPICHANGED:
        dpi_ = HIWORD(wparam) != 0 ? HIWORD(wparam) : 96;
        create_fonts();
        relayout();
        clamp_scroll();
        repaint();
        return DefSubclassProc(window, message, wparam, lparam);
    default: return std::nullopt;
    }
}

std::optional<LRESULT> Surface::Impl::input_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (is_user_input(message) && !takes_input()) {
        pass_input_to_modal(message, wparam, lparam);
        return 0;
    }
    switch (message) {
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT && on_set_cursor()) {
            return 1;
        }
        return std::nullopt;
    case WM_CONTEXTMENU:
        if (has_content()) {
            return on_context_menu(lparam);
        }
        return std::nullopt;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        if (dispatch_key(message, wparam, lparam)) {
            return 0;
        }
        return std::nullopt;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
    case WM_CAPTURECHANGED: return on_mouse(message, wparam, lparam);
    case WM_MOUSEWHEEL: return on_mouse_wheel(wparam, lparam);
    case WM_MOUSEHWHEEL: return on_horizontal_wheel(wparam, lparam);
    case WM_POINTERUPDATE:
    case WM_POINTERDOWN:
    case WM_POINTERUP:
    case WM_POINTERENTER:
    case WM_POINTERLEAVE:
    case WM_POINTERCAPTURECHANGED:
    case WM_POINTERWHEEL:
    case WM_POINTERHWHEEL:
        if (has_content()) {
            return on_pointer_message(message, wparam);
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<LRESULT> Surface::Impl::native_control_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NOTIFY:
        if (const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            header != nullptr && route_native_notification({1, header->hwndFrom, header->code, header})) {
            return 0;
        }
        return std::nullopt;
    case WM_COMMAND:
        if (lparam != 0 && route_native_notification({0, reinterpret_cast<HWND>(lparam), HIWORD(wparam), nullptr})) {
            return 0;
        }
        return std::nullopt;
    case WM_DRAWITEM:
        if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
            item != nullptr && platform::draw_combo_item(*item)) {
            return 1;
        }
        return std::nullopt;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
        return on_control_color(window, message, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case menu_mode_end_message: menu_bar_keys_.leave(); return 0;
    case native_focus_message:
        if (NativeHost* host = find_native_host(reinterpret_cast<HWND>(lparam))) {
            root_.focus_manager().set_focus(host, FocusOrigin::native_control);
        }
        return 0;
    case forwarded_key_message: {
        auto* const forwarded = reinterpret_cast<ForwardedKey*>(lparam);
        if (forwarded == nullptr) {
            return 0;
        }
        platform::note_input(platform::input_modality_of(forwarded->message));
        forwarded->handled = dispatch_key(forwarded->message, static_cast<WPARAM>(forwarded->wparam),
                                          static_cast<LPARAM>(forwarded->lparam), reinterpret_cast<HWND>(wparam));
        return forwarded->handled ? 1 : 0;
    }
    default: return std::nullopt;
    }
}

LRESULT Surface::Impl::on_control_color(HWND window, UINT message, HDC dc, HWND control) {
    bool ours = control != nullptr && GetParent(control) == window;
    if (!ours && control != nullptr && message == WM_CTLCOLORLISTBOX) {
        // The drop-down list of a combo box is a child of the desktop, not of the combo box.
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr && !ours;
             child = GetWindow(child, GW_HWNDNEXT)) {
            COMBOBOXINFO info{};
            info.cbSize = sizeof(info);
            ours = GetComboBoxInfo(child, &info) && info.hwndList == control;
        }
    }
    if (!ours) {
        return DefSubclassProc(window, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    }
    SetTextColor(dc, palette_.color(IsWindowEnabled(control) ? PaletteColor::text : PaletteColor::text_disabled));
    SetBkColor(dc, palette_.color(PaletteColor::surface));
    SetBkMode(dc, OPAQUE);
    if (!control_brush_) {
        control_brush_ = solid_brush(palette_.color(PaletteColor::surface));
    }
    return reinterpret_cast<LRESULT>(control_brush_.get());
}

LRESULT Surface::Impl::on_size(HWND window, WPARAM kind, LPARAM size) {
    // Drawn before the system shows the new size, the window and its hosted children show the new
    // layout in that very frame: left to WM_PAINT, the pixels a child left would show the child
    // still, and those the window gained whatever the system put there, until the frame came. A
    // DPI change resizes the window before the surface learns the DPI: its own frame follows.
    const bool draw_now = kind != SIZE_MINIMIZED && IsWindowVisible(window) && GetDpiForWindow(window) == dpi_;
    LRESULT result = 0;
    {
        // A hosted child the layout moves would draw itself at once, before the window's frame.
        const RedrawSuspension quiet(draw_now ? window : nullptr);
        // The window's own handling first: the scaffold lays the content out again there.
        result = DefSubclassProc(window, WM_SIZE, kind, size);
        relayout();
        clamp_scroll();
    }
    if (!draw_now) {
        repaint();
        return result;
    }
    // The window's frame first and its children's after: a child drawn first would show the window
    // without its new layout (under Wine any drawing may send the whole window to the screen).
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN | RDW_UPDATENOW);
    redraw_children(window);
    return result;
}

void Surface::Impl::repaint() const {
    if (window_ != nullptr) {
        InvalidateRect(window_, nullptr, FALSE);
    }
}

void Surface::Impl::set_content(std::unique_ptr<View> content) {
    if (pinned_ != nullptr) {
        pinned_->set_transform(ui::graphics::Transform::identity());
        pinned_ = nullptr;
    }
    root_.set_root(std::move(content));
}

void Surface::Impl::set_pinned_view(View* view) {
    if (view == pinned_) {
        return;
    }
    if (pinned_ != nullptr) {
        pinned_->set_transform(ui::graphics::Transform::identity());
    }
    pinned_ = view;
    apply_pinned_transform();
}

void Surface::Impl::set_palette(const ui::graphics::Palette& palette) {
    palette_ = palette;
    read_animation_setting();
    ++palette_revision_;
    control_brush_ = solid_brush(palette_.color(PaletteColor::surface));
    relayout();
    repaint();
}

void Surface::Impl::set_scale(float scale) {
    if (!scale_differs(scale_, scale)) {
        return;
    }
    scale_ = normalize_scale(scale);
    create_fonts();
    relayout();
    repaint();
}

void Surface::Impl::set_locale(std::wstring locale) {
    if (locale == localization_.locale()) {
        return;
    }
    localization_.set_locale(std::move(locale));
    relayout();
    repaint();
}

void Surface::Impl::set_localization(LocalizationContext&& context) {
    if (!context.has_formatter()) {
        context.set_formatter(platform::windows::shared_locale_formatter());
    }
    localization_ = std::move(context);
    relayout();
    repaint();
}

void Surface::Impl::set_resource_bundle(std::shared_ptr<const ResourceBundle> bundle) {
    if (bundle == localization_.bundle()) {
        return;
    }
    localization_.set_bundle(std::move(bundle));
    relayout();
    repaint();
}

void Surface::Impl::set_accessibility_host(std::unique_ptr<AccessibilityHost> host) {
    if (accessibility_) {
        accessibility_->detach();
    }
    accessibility_ = std::move(host);
    if (accessibility_ && window_ != nullptr) {
        accessibility_->attach(window_, root_);
        accessibility_->set_metrics(dpi_, scale_, scroll_offset_);
    }
}

void Surface::Impl::on_focus_changed(View* current, FocusOrigin origin) {
    menu_bar_keys_.focus_changed(current);
    if (current == nullptr) {
        return;
    }
    if (origin != FocusOrigin::pointer && reveals_focus_) {
        reveal_focused();  // first: a hosted child scrolled out of sight shows again
    }
    take_keyboard_focus();
}

bool Surface::Impl::takes_input() const {
    return window_ == nullptr || IsWindowEnabled(GetAncestor(window_, GA_ROOT)) != FALSE;
}

void Surface::Impl::pass_input_to_modal(UINT message, WPARAM wparam, LPARAM lparam) const {
    const HWND modal = platform::modal_window_of(GetAncestor(window_, GA_ROOT));
    if (modal == nullptr) {
        return;
    }
    SetForegroundWindow(modal);
    // Characters are left out: the modal loop makes them again from the keys it is given.
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
        const HWND focus = GetFocus();
        PostMessageW(focus != nullptr && GetAncestor(focus, GA_ROOT) == modal ? focus : modal, message, wparam, lparam);
    }
}

void Surface::Impl::take_keyboard_focus() {
    if (window_ == nullptr || !activation_->is_active(window_)) {
        return;
    }
    const HWND child = native_focus_window(root_.focus_manager().focused());
    SetFocus(child != nullptr ? child : window_);
}

void Surface::Impl::pass_keyboard_focus_on() {
    if (window_ == nullptr || GetFocus() != window_) {
        return;
    }
    if (const HWND child = native_focus_window(root_.focus_manager().focused())) {
        SetFocus(child);
    }
}

bool Surface::Impl::preview_shortcut(KeyEvent& event) {
    // A registered command consumes its shortcut even while it cannot run.
    return shortcuts_.handle(event, [this](std::uint32_t command) {
        return registry_ != nullptr && registry_->execute(command) != CommandResult::not_registered;
    });
}

void Surface::Impl::run_sender_command(Event& event) {
    if (event.kind != EventKind::invoked || registry_ == nullptr) {
        return;
    }
    if (const auto* sender = dynamic_cast<const Interactive*>(event.sender)) {
        if (const std::optional<std::uint32_t> command = sender->command()) {
            registry_->execute(*command);
        }
    }
}

void Surface::Impl::forget_view(const View& view) {
    std::erase_if(native_hosts_, [&view](const NativeHost* host) { return static_cast<const View*>(host) == &view; });
    tooltips_.forget(window_, &view);
    if (pinned_ == &view) {
        pinned_ = nullptr;
    }
}

Surface::Surface() : impl_(std::make_unique<Impl>()) {}

Surface::~Surface() {
    detach();
}

bool Surface::attach(HWND window, const ui::graphics::Palette& palette) {
    return impl_->attach(window, palette);
}

void Surface::detach() {
    impl_->detach();
}

HWND Surface::window() const noexcept {
    return impl_->window_;
}

void Surface::set_content(std::unique_ptr<View> content) {
    impl_->set_content(std::move(content));
}

View* Surface::content() const noexcept {
    return impl_->root_.root();
}

void Surface::set_pinned_view(View* view) {
    impl_->set_pinned_view(view);
}

void Surface::relayout() {
    impl_->relayout();
    if (impl_->window_ != nullptr) {
        InvalidateRect(impl_->window_, nullptr, FALSE);
    }
}

void Surface::set_palette(const ui::graphics::Palette& palette) {
    impl_->set_palette(palette);
}

const ui::graphics::Palette& Surface::palette() const noexcept {
    return impl_->palette_;
}

void Surface::set_scale(float scale) {
    impl_->set_scale(scale);
}

float Surface::scale() const noexcept {
    return impl_->scale_;
}

void Surface::set_locale(std::wstring locale) {
    impl_->set_locale(std::move(locale));
}

void Surface::set_localization(LocalizationContext&& context) {
    impl_->set_localization(std::move(context));
}

void Surface::set_resource_bundle(std::shared_ptr<const ResourceBundle> bundle) {
    impl_->set_resource_bundle(std::move(bundle));
}

LocalizationContext& Surface::localization() noexcept {
    return impl_->localization_;
}

const LocalizationContext& Surface::localization() const noexcept {
    return impl_->localization_;
}

void Surface::set_command_registry(CommandRegistry* registry) {
    impl_->registry_ = registry;
}

ShortcutTable& Surface::shortcuts() noexcept {
    return impl_->shortcuts_;
}

void Surface::set_accessibility_host(std::unique_ptr<AccessibilityHost> host) {
    impl_->set_accessibility_host(std::move(host));
}

void Surface::set_pointer_info_source(PointerInfoSource* source) {
    impl_->pointer_source_ = source != nullptr ? source : &system_pointer_info();
}

void Surface::set_wheel_setting_source(platform::WheelSettingSource* source) {
    impl_->wheel_source_ = source != nullptr ? source : &platform::system_wheel_setting();
}

void Surface::set_window_activation(WindowActivation* activation) {
    impl_->activation_ = activation != nullptr ? activation : &system_window_activation();
}

void Surface::set_backend_preference(std::int32_t preference) noexcept {
    impl_->backend_preference_ = preference;
}

void Surface::set_frame_attempt(ui::graphics::FrameAttempt attempt) {
    impl_->attempt_override_ = std::move(attempt);
}

ViewRoot& Surface::view_root() noexcept {
    return impl_->root_;
}

std::uint32_t Surface::dpi() const noexcept {
    return impl_->dpi_;
}

float Surface::scroll_offset() const noexcept {
    return impl_->scroll_offset_;
}

float Surface::content_height() const noexcept {
    return impl_->content_height_;
}

ui::graphics::FrameRenderResult Surface::last_frame() const noexcept {
    return impl_->last_frame_;
}

FrameTally Surface::frame_tally() const noexcept {
    return impl_->frame_tally_;
}

HWND Surface::tooltip_window() const noexcept {
    return impl_->tooltips_.window();
}

const TooltipTable& Surface::tooltips() const noexcept {
    return impl_->tooltips_.table();
}

const std::vector<NativeHost*>& Surface::native_hosts() const noexcept {
    return impl_->native_hosts_;
}

void Surface::invalidate_rect(const ui::graphics::Rect& rect) {
    impl_->root_.invalidate_rect(rect);
}

void Surface::invalidate() {
    impl_->root_.invalidate();
}

void Surface::invalidate_layout() {
    impl_->root_.invalidate_layout();
}

void Surface::semantics_changed() {}

void Surface::dispatch_event(Event& event) {
    impl_->root_.dispatch_event(event);
}

ui::animation::AnimationClock* Surface::animation_clock() {
    return nullptr;
}

bool Surface::request_focus(View* view, FocusOrigin origin) {
    return impl_->root_.request_focus(view, origin);
}

void Surface::view_detached(const View& view) {
    impl_->root_.view_detached(view);
}

}  // namespace win32_ui::modern
