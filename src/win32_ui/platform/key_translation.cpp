// Virtual-key codes and key message parameters to key events.
#include "win32_ui/platform/key_translation.h"

namespace win32_ui::platform {

using modern::Key;

namespace {

Key key_in_range(std::uint64_t code, std::uint64_t first_code, Key first_key) noexcept {
    return static_cast<Key>(static_cast<std::uint32_t>(first_key) + static_cast<std::uint32_t>(code - first_code));
}

}  // namespace

Key key_of_virtual_key(std::uint64_t virtual_key) noexcept {
    switch (virtual_key) {
    case 0x09: return Key::tab;
    case 0x0D: return Key::enter;
    case 0x20: return Key::space;
    case 0x1B: return Key::escape;
    case 0x21: return Key::page_up;
    case 0x22: return Key::page_down;
    case 0x23: return Key::end;
    case 0x24: return Key::home;
    case 0x25: return Key::left;
    case 0x26: return Key::up;
    case 0x27: return Key::right;
    case 0x28: return Key::down;
    default: break;
    }
    if (virtual_key >= 0x30 && virtual_key <= 0x39) {
        return key_in_range(virtual_key, 0x30, Key::digit_0);
    }
    if (virtual_key >= 0x41 && virtual_key <= 0x5A) {
        return key_in_range(virtual_key, 0x41, Key::letter_a);
    }
    if (virtual_key >= 0x70 && virtual_key <= 0x87) {
        return key_in_range(virtual_key, 0x70, Key::f1);
    }
    return Key::other;
}

modern::KeyEvent make_key_event(modern::KeyEventKind kind, std::uint64_t wparam, std::int64_t lparam,
                                modern::KeyModifiers modifiers) noexcept {
    modern::KeyEvent event;
    event.kind = kind;
    const bool character = kind == modern::KeyEventKind::character;
    event.key = character ? Key::other : key_of_virtual_key(wparam);
    event.modifiers = modifiers;
    event.code = static_cast<std::uint32_t>(wparam);
    const auto repeat = static_cast<std::uint32_t>(static_cast<std::uint64_t>(lparam) & 0xFFFF);
    event.repeat_count = repeat > 0 ? repeat : 1;
    event.was_down = (static_cast<std::uint64_t>(lparam) & (1ULL << 30)) != 0;
    event.character = character ? static_cast<std::uint32_t>(wparam) : 0;
    return event;
}

modern::KeyModifiers key_message_modifiers(modern::KeyEventKind kind, bool system_message, std::uint64_t wparam,
                                           std::int64_t lparam, modern::KeyModifiers state) noexcept {
    constexpr std::uint64_t alt_key = 0x12;  // VK_MENU
    if (kind == modern::KeyEventKind::character || wparam == alt_key) {
        return state;
    }
    const bool alt_held = system_message ? (static_cast<std::uint64_t>(lparam) & (1ULL << 29)) != 0
                                         : (state & modern::key_modifier::ctrl) != 0;
    return alt_held ? state : static_cast<modern::KeyModifiers>(state & ~modern::key_modifier::alt);
}

}  // namespace win32_ui::platform
