// The input and command events that travel through a view tree, with the enumerations that
// describe them: pointer input, keys, routed command events and the origins of focus.
#pragma once

#include <cstdint>
#include <string>

#include "win32_ui/graphics/geometry.h"

namespace win32_ui::modern {

class View;

// Where a focus request comes from; the keyboard, and the focus given back to where the
// keyboard left it, make the focus ring visible.
enum class FocusOrigin : std::uint32_t {
    pointer = 0,
    keyboard = 1,
    native_control = 2,  // a hosted native control took the Win32 focus
    programmatic = 3,    // an accessibility action or the program itself
    // The program gives the focus back to where the keyboard left it (a menu or dialog closed,
    // F10 or Escape back from the menu bar, the content built anew): it shows its ring, as the
    // keyboard's, but chooses nothing, as the user did not move it.
    returned = 4,
};

constexpr bool shows_focus_ring(FocusOrigin origin) noexcept {
    return origin == FocusOrigin::keyboard || origin == FocusOrigin::returned;
}

// What activated a widget that raises an Event.
enum class InputOrigin : std::uint32_t {
    pointer = 0,
    keyboard = 1,
    native_control = 2,  // a notification of a hosted native control
    accessibility = 3,
};

enum class PointerAction : std::uint32_t {
    down = 0,
    move = 1,
    up = 2,
    cancel = 3,
    wheel = 4,
    enter = 5,
    leave = 6,
    context = 7,  // a request for a context menu
};

enum class PointerDevice : std::uint32_t {
    mouse = 0,
    touch = 1,
    pen = 2,
    keyboard = 3,  // a context request from the keyboard
};

using PointerButtons = std::uint32_t;

namespace pointer_button {
inline constexpr PointerButtons primary = 1;
inline constexpr PointerButtons secondary = 2;
inline constexpr PointerButtons middle = 4;
inline constexpr PointerButtons fourth = 8;
inline constexpr PointerButtons fifth = 16;
}  // namespace pointer_button

enum class CursorKind : std::uint32_t {
    arrow = 0,
    hand = 1,
    column_resize = 2,
};

enum class EventKind : std::uint32_t {
    invoked = 0,
    toggled = 1,
    value_changed = 2,
    text_changed = 3,
    selection_changed = 4,
    drop_down_opened = 5,
    drop_down_closed = 6,
};

// The phases of routed command and key events.
enum class RoutingPhase : std::uint32_t {
    tunnel = 0,     // from the root down to the target
    at_target = 1,  // at the target itself
    bubble = 2,     // from the target's parent up to the root
};

enum class KeyEventKind : std::uint32_t {
    key_down = 0,
    key_up = 1,
    character = 2,
};

// The keys views tell apart; the digits, letters and function keys run in order from the
// first of each range (digit_0 + 9 is the 9 key, letter_a + 25 the Z key, f1 + 23 F24).
enum class Key : std::uint32_t {
    other = 0,
    tab = 1,
    enter = 2,
    space = 3,
    escape = 4,
    left = 5,
    up = 6,
    right = 7,
    down = 8,
    digit_0 = 9,
    letter_a = 19,
    f1 = 45,
    page_up = 69,
    page_down = 70,
    end = 71,
    home = 72,
};

using KeyModifiers = std::uint32_t;

namespace key_modifier {
inline constexpr KeyModifiers shift = 1;
inline constexpr KeyModifiers ctrl = 2;
inline constexpr KeyModifiers alt = 4;
inline constexpr KeyModifiers win = 8;
}  // namespace key_modifier

// How far one wheel notch scrolls, as the user set it for the whole system; the host fills it
// into every wheel event. Views turn a line or a character into DIPs themselves.
struct WheelScroll {
    static constexpr std::uint32_t page = 0xFFFFFFFF;  // `lines`: a screenful per notch
    static constexpr float line_dips = 16;             // a line or a character, where nothing else says

    std::uint32_t lines = 3;       // vertical: lines per notch, or page; 0 scrolls nothing
    std::uint32_t characters = 3;  // horizontal: characters per notch; 0 scrolls nothing

    // How far `notches` of the upright wheel (positive: away from the user) scroll, positive
    // towards the end of the content: the lines of line_dips each, or `page` DIPs, per notch.
    float upright_distance(float notches, float page_dips) const noexcept {
        return -(lines == page ? page_dips : static_cast<float>(lines) * line_dips) * notches;
    }
};

// Built by the host for every pointer input and changed as it travels through the tree.
// The view pointers are never owned.
struct PointerEvent {
    PointerAction action = PointerAction::move;
    PointerDevice device = PointerDevice::mouse;
    std::uint32_t pointer_id = 1;  // 1 for the mouse
    ui::graphics::Point position;  // root layout coordinates
    // Relative to the top-left corner of the handling view's bounds; the host first sets it
    // equal to the position.
    ui::graphics::Point local_position;
    float wheel_delta = 0;             // vertical notches; one notch is 120 raw units
    float horizontal_wheel_delta = 0;  // notches; positive scrolls towards the right
    WheelScroll wheel_scroll;          // wheel events only
    PointerButtons buttons = 0;
    // The view that handled the event; preset by the host for a wheel event (the innermost
    // view under the pointer) and for a keyboard context request (the view it aims at).
    View* target = nullptr;
    View* current = nullptr;  // the view handling the event right now
    bool handled = false;
};

// A key message, routed along the parent chain of the focused view.
struct KeyEvent {
    KeyEventKind kind = KeyEventKind::key_down;
    Key key = Key::other;
    KeyModifiers modifiers = 0;
    std::uint32_t code = 0;  // the virtual-key code, or the character for a character event
    std::uint32_t repeat_count = 1;
    bool was_down = false;        // the key was already down
    std::uint32_t character = 0;  // character events only
    View* target = nullptr;       // the focused view; not owned
    View* current = nullptr;      // during routing; not owned
    bool handled = false;
    // Set together with handled: the host then skips the target's own key handling and its
    // fallback keys.
    bool stop = false;
};

// A key held down repeats its key-down; Enter or Space activate on the first one only, so that
// a held key neither toggles a check box over and over nor carries into the next dialog.
inline bool is_auto_repeat(const KeyEvent& event) noexcept {
    return event.kind == KeyEventKind::key_down && event.was_down;
}

// A command event a view raises (a button invoked, a value changed) and the host routes from
// the root down to the sender and back up. The view pointers are never owned.
struct Event {
    std::uint32_t command_id = 0;
    std::uint32_t role = 0;  // the raising widget's role
    EventKind kind = EventKind::invoked;
    InputOrigin origin = InputOrigin::pointer;
    View* sender = nullptr;
    View* current = nullptr;  // during routing
    RoutingPhase phase = RoutingPhase::tunnel;
    bool checked = false;
    float value = 0;
    std::wstring text;
    std::int32_t index = -1;  // -1 when not used
    bool handled = false;
    bool suppress_default = false;  // the host's default action for the event does not run
};

}  // namespace win32_ui::modern
