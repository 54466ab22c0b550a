// How a keyboard message becomes the key event views see.
#pragma once

#include <cstdint>

#include "win32_ui/modern/view_events.h"

namespace win32_ui::platform {

// Tab, Enter, Space, Escape, Page Up, Page Down, End, Home, the arrows, the digits, the letters
// and F1 to F24; anything else is Key::other.
modern::Key key_of_virtual_key(std::uint64_t virtual_key) noexcept;

// The event of one WM_KEYDOWN, WM_KEYUP or WM_CHAR (or their WM_SYS forms): `wparam` is the
// virtual-key code, or the character of a character message. A character event carries its
// character and Key::other: a typed "(" shares its code with the Down arrow, so handlers that
// test the key alone would otherwise take it for one. The target is left for the caller.
modern::KeyEvent make_key_event(modern::KeyEventKind kind, std::uint64_t wparam, std::int64_t lparam,
                                modern::KeyModifiers modifiers) noexcept;

}  // namespace win32_ui::platform
