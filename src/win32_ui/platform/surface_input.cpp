// The surface's input: mouse, wheel and WM_POINTER messages as pointer events, pointer capture,
// keys with the focus navigation fallback, context requests, the cursor, focus hand-over to
// native children and their notifications.
#include <windows.h>

#include <windowsx.h>

#include <cmath>

#include "win32_ui/platform/key_translation.h"
#include "win32_ui/platform/surface_impl.h"

namespace win32_ui::modern {

using platform::client_to_content;
using platform::context_anchor;
using platform::DpiScale;
using platform::key_message_modifiers;
using platform::make_key_event;
using platform::NativeNotification;
using platform::PointerSample;
using ui::graphics::Point;

namespace {

constexpr std::uint32_t mouse_pointer = 1;
constexpr float wheel_notch = WHEEL_DELTA;

PointerButtons buttons_of(WPARAM key_state) noexcept {
    const struct {
        WPARAM flag;
        PointerButtons button;
    } buttons[] = {
        {MK_LBUTTON, pointer_button::primary}, {MK_RBUTTON, pointer_button::secondary},
        {MK_MBUTTON, pointer_button::middle},  {MK_XBUTTON1, pointer_button::fourth},
        {MK_XBUTTON2, pointer_button::fifth},
    };
    PointerButtons result = 0;
    for (const auto& entry : buttons) {
        if ((key_state & entry.flag) != 0) {
            result |= entry.button;
        }
    }
    return result;
}

float notches_of(WPARAM wparam) noexcept {
    return static_cast<float>(GET_WHEEL_DELTA_WPARAM(wparam)) / wheel_notch;
}

bool key_is_down(int virtual_key) noexcept {
    return (static_cast<unsigned short>(GetKeyState(virtual_key)) & 0x8000) != 0;
}

KeyModifiers current_modifiers() noexcept {
    KeyModifiers modifiers = 0;
    modifiers |= key_is_down(VK_SHIFT) ? key_modifier::shift : 0;
    modifiers |= key_is_down(VK_CONTROL) ? key_modifier::ctrl : 0;
    modifiers |= key_is_down(VK_MENU) ? key_modifier::alt : 0;
    modifiers |= key_is_down(VK_LWIN) || key_is_down(VK_RWIN) ? key_modifier::win : 0;
    return modifiers;
}

KeyEventKind key_kind_of(UINT message) noexcept {
    switch (message) {
    case WM_CHAR:
    case WM_SYSCHAR: return KeyEventKind::character;
    case WM_KEYUP:
    case WM_SYSKEYUP: return KeyEventKind::key_up;
    default: return KeyEventKind::key_down;
    }
}

std::optional<FocusDirection> arrow_direction(Key key) noexcept {
    switch (key) {
    case Key::left: return FocusDirection::left;
    case Key::up: return FocusDirection::up;
    case Key::right: return FocusDirection::right;
    case Key::down: return FocusDirection::down;
    default: return std::nullopt;
    }
}

}  // namespace

bool Surface::Impl::dispatch_pointer(PointerAction action, Point position, PointerButtons buttons, float wheel_delta,
                                     std::uint32_t pointer_id, PointerDevice device, float horizontal_wheel_delta,
                                     View* target) {
    if (!has_content()) {
        return false;
    }
    PointerEvent event;
    event.action = action;
    event.device = device;
    event.pointer_id = pointer_id;
    event.position = position;
    event.local_position = position;
    event.wheel_delta = wheel_delta;
    event.horizontal_wheel_delta = horizontal_wheel_delta;
    if (action == PointerAction::wheel) {
        event.wheel_scroll = wheel_source_->read();
    }
    event.buttons = buttons;
    event.target = target;
    const std::uint64_t generation = content_generation_;
    bool handled = false;
    root_.dispatch_pointer(event, [&handled](PointerEvent& routed) { handled = routed.handled; });
    // A handler that replaced the content leaves nothing that took the event.
    return content_generation_ == generation && handled;
}

Point Surface::Impl::screen_to_content(POINT screen) const {
    ScreenToClient(window_, &screen);
    return client_to_content(static_cast<float>(screen.x), static_cast<float>(screen.y), dpi_scale(), scroll_offset_,
                             false);
}

LRESULT Surface::Impl::on_mouse(UINT message, WPARAM wparam, LPARAM lparam) {
    const Point position =
        client_to_content(static_cast<float>(GET_X_LPARAM(lparam)), static_cast<float>(GET_Y_LPARAM(lparam)),
                          dpi_scale(), scroll_offset_, true);
    const PointerButtons buttons = buttons_of(wparam);
    switch (message) {
    case WM_MOUSEMOVE:
        if (!leave_tracking_) {
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window_, 0};
            leave_tracking_ = TrackMouseEvent(&track) != FALSE;
        }
        dispatch_pointer(PointerAction::move, position, buttons, 0, mouse_pointer, PointerDevice::mouse, 0, nullptr);
        return 0;  // what changed under the pointer invalidated itself
    case WM_LBUTTONDOWN:
        menu_bar_keys_.interrupt();
        // A click that focuses no view leaves the keyboard where the focus is.
        take_keyboard_focus();
        dispatch_pointer(PointerAction::down, position, buttons, 0, mouse_pointer, PointerDevice::mouse, 0, nullptr);
        break;
    case WM_LBUTTONUP:
        // A click that began outside the window has nothing to finish.
        if (root_.is_pressed(mouse_pointer)) {
            dispatch_pointer(PointerAction::up, position, buttons, 0, mouse_pointer, PointerDevice::mouse, 0, nullptr);
        }
        break;
    case WM_MOUSELEAVE:
        dispatch_pointer(PointerAction::leave, {}, 0, 0, mouse_pointer, PointerDevice::mouse, 0, nullptr);
        leave_tracking_ = false;
        break;
    case WM_CAPTURECHANGED:
        captured_.clear();
        cancel_mouse_press(reinterpret_cast<HWND>(lparam));
        break;
    default: break;
    }
    repaint();
    return 0;
}

void Surface::Impl::cancel_mouse_press(HWND new_capture) {
    if (has_content() && root_.is_pressed(mouse_pointer) && (new_capture == nullptr || new_capture != window_)) {
        dispatch_pointer(PointerAction::cancel, {}, 0, 0, mouse_pointer, PointerDevice::mouse, 0, nullptr);
    }
}

LRESULT Surface::Impl::on_mouse_wheel(WPARAM wparam, LPARAM lparam) {
    const float notches = notches_of(wparam);
    const Point position = screen_to_content({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    const WPARAM keys = GET_KEYSTATE_WPARAM(wparam);
    // Shift turns the wheel sideways, as the platform's own lists do: a notch towards the user
    // scrolls to the right. What does not scroll sideways takes it as an upright notch.
    if ((keys & MK_SHIFT) != 0 && dispatch_pointer(PointerAction::wheel, position, buttons_of(keys), 0, mouse_pointer,
                                                   PointerDevice::mouse, -notches, nullptr)) {
        return 0;
    }
    if (dispatch_pointer(PointerAction::wheel, position, buttons_of(keys), notches, mouse_pointer, PointerDevice::mouse,
                         0, nullptr)) {
        return 0;
    }
    scroll_by(notches);
    return 0;
}

std::optional<LRESULT> Surface::Impl::on_horizontal_wheel(WPARAM wparam, LPARAM lparam) {
    const Point position = screen_to_content({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    if (dispatch_pointer(PointerAction::wheel, position, buttons_of(GET_KEYSTATE_WPARAM(wparam)), 0, mouse_pointer,
                         PointerDevice::mouse, notches_of(wparam), nullptr)) {
        return 0;
    }
    return std::nullopt;
}

LRESULT Surface::Impl::on_pointer_message(UINT message, WPARAM wparam) {
    const std::uint32_t id = GET_POINTERID_WPARAM(wparam);
    if (message == WM_POINTERCAPTURECHANGED) {
        const bool pressed = root_.is_pressed(id);
        pointers_down_.erase(id);
        if (pressed) {
            capture_losses_.insert(id);  // the system took the capture: nothing to release
        }
        dispatch_pointer(PointerAction::cancel, {}, 0, 0, id, PointerDevice::mouse, 0, nullptr);
        capture_losses_.erase(id);
        return 0;
    }
    const std::optional<PointerSample> sample = pointer_source_->read(id);
    if (!sample) {
        return 0;
    }
    const Point position = screen_to_content(sample->screen_position);
    current_pointer_ = id;
    const auto send = [&](PointerAction action, float wheel = 0, float horizontal_wheel = 0) {
        return dispatch_pointer(action, position, sample->buttons, wheel, id, sample->device, horizontal_wheel,
                                nullptr);
    };
    if (sample->canceled) {
        send(PointerAction::cancel);
        pointers_down_.erase(id);
        repaint();
        return 0;
    }
    switch (message) {
    case WM_POINTERDOWN:
        menu_bar_keys_.interrupt();
        pointers_down_.insert(id);
        if (send(PointerAction::down)) {
            repaint();
        }
        break;
    case WM_POINTERUPDATE: send(PointerAction::move); break;
    case WM_POINTERUP:
        send(PointerAction::up);
        pointers_down_.erase(id);
        repaint();
        break;
    case WM_POINTERENTER: send(PointerAction::enter); break;
    case WM_POINTERLEAVE:
        send(PointerAction::leave);
        if (!root_.is_pressed(id)) {
            pointers_down_.erase(id);
        }
        break;
    case WM_POINTERWHEEL:
        if (!send(PointerAction::wheel, notches_of(wparam))) {
            scroll_by(notches_of(wparam));
        }
        break;
    case WM_POINTERHWHEEL: send(PointerAction::wheel, 0, notches_of(wparam)); break;
    default: break;
    }
    return 0;
}

bool Surface::Impl::capture_pointer(std::uint32_t pointer_id) {
    if (window_ == nullptr) {
        return false;
    }
    if (pointers_down_.contains(pointer_id)) {
        return true;  // the system already captures WM_POINTER input
    }
    if (GetCapture() == window_ && captured_.empty()) {
        return false;  // the window holds the capture for someone else
    }
    if (GetCapture() != window_) {
        SetCapture(window_);
    }
    if (GetCapture() != window_) {
        return false;
    }
    captured_.insert(pointer_id);
    return true;
}

void Surface::Impl::release_pointer(std::uint32_t pointer_id) {
    if (capture_losses_.erase(pointer_id) > 0 || pointers_down_.contains(pointer_id)) {
        return;
    }
    if (captured_.erase(pointer_id) > 0 && captured_.empty() && window_ != nullptr && GetCapture() == window_) {
        ReleaseCapture();
    }
}

bool Surface::Impl::dispatch_key(UINT message, WPARAM wparam, LPARAM lparam, std::optional<HWND> native_child) {
    const KeyEventKind kind = key_kind_of(message);
    const bool system_message = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
    KeyEvent event = make_key_event(kind, wparam, lparam,
                                    key_message_modifiers(kind, system_message, wparam, lparam, current_modifiers()));
    event.target = has_content() ? root_.focus_manager().focused() : nullptr;
    menu_bar_keys_.observe(event);
    if (native_child && child_holds_key(*native_child, event)) {
        return false;  // before any shortcut or view: Escape closes an open list and nothing else
    }
    const bool from_native_child = native_child.has_value();
    root_.dispatch_key(event, [this, from_native_child](KeyEvent& unhandled) {
        if (handle_unhandled_key(unhandled, from_native_child)) {
            unhandled.handled = true;
        }
    });
    return event.handled;
}

bool Surface::Impl::child_holds_key(HWND child, const KeyEvent& event) const {
    if (event.key == Key::tab) {
        return false;  // Tab always moves on; the leaving focus closes an open list
    }
    const NativeHost* host = child != nullptr ? find_native_host(child) : nullptr;
    if (host == nullptr) {
        host = dynamic_cast<const NativeHost*>(event.target);
    }
    return host != nullptr && host->holds_keys();
}

bool Surface::Impl::handle_unhandled_key(KeyEvent& event, bool from_native_child) {
    if (menu_bar_keys_.handle(event)) {
        return true;
    }
    if (event.kind != KeyEventKind::key_down) {
        return false;
    }
    if (event.key == Key::tab) {
        move_focus((event.modifiers & key_modifier::shift) != 0, FocusOrigin::keyboard);
        return true;  // also when nothing could take the focus: Tab never leaves the surface
    }
    if (from_native_child) {
        return false;  // the arrows move the caret or the choice of the control that has them
    }
    const std::optional<FocusDirection> direction = arrow_direction(event.key);
    if (!has_content() || event.modifiers != 0 || !direction) {
        return false;
    }
    return move_focus(*direction, FocusOrigin::keyboard);
}

bool Surface::Impl::move_focus(bool backward, FocusOrigin origin) {
    return move_focus(backward ? FocusDirection::previous : FocusDirection::next, origin);
}

bool Surface::Impl::move_focus(FocusDirection direction, FocusOrigin origin) {
    if (!has_content()) {
        return false;
    }
    if (root_.needs_layout() && layout_depth_ == 0) {
        relayout();
    }
    return root_.focus_manager().move_focus(direction, origin);
}

void Surface::Impl::dispatch_event(Event& event, std::optional<std::uint32_t> command) {
    ViewRoot::EventCallback action;
    if (command) {
        action = [this, id = *command](Event& routed) {
            if (routed.kind == EventKind::invoked && registry_ != nullptr) {
                registry_->execute(id);
            }
        };
    }
    root_.dispatch_event(event, action);
}

View* Surface::Impl::keyboard_context_target() const {
    for (View* view = root_.focus_manager().focused(); view != nullptr; view = view->parent()) {
        if (view->has_context_handler()) {
            return view;
        }
    }
    View* selected = nullptr;
    root_.for_each_view([&selected](View& view) {
        if (selected == nullptr && view.is_selected() && view.has_context_handler()) {
            selected = &view;
        }
    });
    return selected;
}

LRESULT Surface::Impl::on_context_menu(LPARAM lparam) {
    const int x = GET_X_LPARAM(lparam);
    const int y = GET_Y_LPARAM(lparam);
    // -1, -1 is the documented keyboard request (Shift+F10, the menu key).
    const bool from_keyboard = (x == -1 || x == -2) && (y == -1 || y == -2);
    POINT screen{x, y};
    View* target = nullptr;
    if (from_keyboard) {
        target = keyboard_context_target();
        if (target == nullptr) {
            return 0;
        }
        // The menu opens at the view: one that the rows' changes carried out of view comes back.
        target->bring_into_view();
        // The anchor is a content point: the scroll offset comes off on the way to the client,
        // so that the position dispatched below is the anchor itself.
        const Point anchor = context_anchor(target->visual_bounds_in_root());
        const DpiScale scale = dpi_scale();
        screen = {static_cast<LONG>(std::lround(scale.to_pixels(anchor.x))),
                  static_cast<LONG>(std::lround(scale.to_pixels(anchor.y - scroll_offset_)))};
        ClientToScreen(window_, &screen);
    }
    dispatch_pointer(PointerAction::context, screen_to_content(screen), 0, 0, mouse_pointer,
                     from_keyboard ? PointerDevice::keyboard : PointerDevice::mouse, 0, target);
    repaint();
    return 0;
}

bool Surface::Impl::on_set_cursor() {
    POINT cursor{};
    if (!has_content() || !GetCursorPos(&cursor)) {
        return false;
    }
    const Point position = screen_to_content(cursor);
    HitTestResult hit;
    if (!root_.root()->hit_test(position, hit) || hit.view == nullptr) {
        return false;
    }
    const wchar_t* shape = nullptr;
    switch (hit.view->cursor_at(position)) {
    case CursorKind::hand: shape = IDC_HAND; break;
    case CursorKind::column_resize: shape = IDC_SIZEWE; break;
    default: return false;
    }
    SetCursor(LoadCursorW(nullptr, shape));
    return true;
}

bool Surface::Impl::route_native_notification(const NativeNotification& notification) {
    if (notification.control == nullptr) {
        return false;
    }
    NativeHost* const host = find_native_host(notification.control);
    if (host == nullptr) {
        return false;
    }
    Event event;
    if (!host->translate(notification, event)) {
        return false;
    }
    dispatch_event(event, std::nullopt);
    return true;
}

NativeHost* Surface::Impl::find_native_host(HWND child) const {
    for (NativeHost* host : native_hosts_) {
        if (host->window() == child) {
            return host;
        }
    }
    return nullptr;
}

}  // namespace win32_ui::modern
