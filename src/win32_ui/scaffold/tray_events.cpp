// Decoding of notification-area icon messages.
#include "win32_ui/scaffold/tray_events.h"

namespace win32_ui::scaffold {
namespace {

// The icon events the shell reports (the low word of lParam).
constexpr std::uint32_t context_menu = 0x007B;       // WM_CONTEXTMENU
constexpr std::uint32_t left_double_click = 0x0203;  // WM_LBUTTONDBLCLK
constexpr std::uint32_t right_button_up = 0x0205;    // WM_RBUTTONUP
constexpr std::uint32_t select = 0x0400;             // NIN_SELECT
constexpr std::uint32_t key_select = 0x0401;         // NIN_KEYSELECT

std::uint32_t low_word(std::uint64_t value) noexcept {
    return static_cast<std::uint32_t>(value & 0xFFFF);
}

std::uint32_t high_word(std::uint64_t value) noexcept {
    return static_cast<std::uint32_t>((value >> 16) & 0xFFFF);
}

}  // namespace

TrayDecision decode_tray_message(const TrayMessages& messages, const TrayIconState& state, std::uint32_t message,
                                 std::uint64_t wparam, std::int64_t lparam) noexcept {
    TrayDecision decision;
    if (messages.taskbar_created != 0 && message == messages.taskbar_created) {
        decision.event = TrayEvent::handled;
        decision.add_again = state.added;
        return decision;
    }
    if (messages.menu != 0 && message == messages.menu) {
        decision.event = state.menu_pending && state.added ? TrayEvent::open_menu : TrayEvent::handled;
        decision.clear_pending = true;
        return decision;
    }
    if (message != messages.callback || !state.added) {
        return decision;
    }
    decision.event = TrayEvent::handled;
    const auto lparam_bits = static_cast<std::uint64_t>(lparam);
    const std::uint64_t icon = state.version4 ? high_word(lparam_bits) : wparam;
    if (icon != messages.icon_id) {
        return decision;
    }
    switch (low_word(lparam_bits)) {
    case context_menu:
    case right_button_up:
        if (!state.menu_pending) {
            decision.request_menu = true;
            // Version 4 puts the anchor of a context menu in wParam; -1, -1 (the keyboard
            // without a point) and the older forms open at the cursor.
            if (low_word(lparam_bits) == context_menu && state.version4) {
                const TrayPoint point{static_cast<std::int16_t>(low_word(wparam)),
                                      static_cast<std::int16_t>(high_word(wparam))};
                if (point.x != -1 || point.y != -1) {
                    decision.menu_point = point;
                }
            }
        }
        break;
    case left_double_click:
    case select:
    case key_select: decision.event = TrayEvent::activate; break;
    default: break;
    }
    return decision;
}

}  // namespace win32_ui::scaffold
