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

// The modifiers of a key message (`system_message` for the WM_SYS forms): the keyboard state's,
// but with Alt as the message itself reports it. A key pressed while Alt is held comes as a
// system key message with bit 29 of `lparam` set, and as an ordinary one only with Ctrl held too
// (AltGr). The keyboard state can still hold Alt after its release went to a window that closed
// meanwhile (Alt+F4), and every key would then count as an Alt chord: F10 would not reach the
// menu bar, nor the arrows move in it. Alt's own messages and characters keep the state.
modern::KeyModifiers key_message_modifiers(modern::KeyEventKind kind, bool system_message, std::uint64_t wparam,
                                           std::int64_t lparam, modern::KeyModifiers state) noexcept;

}  // namespace win32_ui::platform
