// What one window message means for a notification-area icon: the shell's callback (in the
// version-4 form or the old one), the menu request the icon posted to itself, or the taskbar's
// re-creation. Decided apart from the shell and window calls.
#pragma once

#include <cstdint>
#include <optional>

namespace win32_ui::scaffold {

enum class TrayEvent : std::uint32_t {
    not_ours = 0,
    handled = 1,  // nothing more to do
    activate = 2,
    open_menu = 3,
};

struct TrayMessages {
    std::uint32_t callback = 0;         // the shell's icon events
    std::uint32_t menu = 0;             // the icon's own request to open the menu
    std::uint32_t taskbar_created = 0;  // "TaskbarCreated"; 0 while not installed
    std::uint32_t icon_id = 1;
};

struct TrayIconState {
    bool added = false;
    bool version4 = false;  // the shell accepted NOTIFYICON_VERSION_4
    bool menu_pending = false;
};

struct TrayPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const TrayPoint&, const TrayPoint&) = default;
};

struct TrayDecision {
    TrayEvent event = TrayEvent::not_ours;
    bool add_again = false;      // the taskbar was re-created while the icon was in it
    bool clear_pending = false;  // the menu request came back
    // Post the menu request (the menu opens only when it comes back through the queue, never
    // inside the shell's callback), to open at `menu_point`, or at the cursor when none.
    bool request_menu = false;
    std::optional<TrayPoint> menu_point;
};

TrayDecision decode_tray_message(const TrayMessages& messages, const TrayIconState& state, std::uint32_t message,
                                 std::uint64_t wparam, std::int64_t lparam) noexcept;

}  // namespace win32_ui::scaffold
