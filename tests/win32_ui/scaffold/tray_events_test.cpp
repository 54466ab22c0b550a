// What each message means for a notification-area icon, in the version-4 form and the old one.
#include "win32_ui/scaffold/tray_events.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

namespace win32_ui::scaffold {
namespace {

constexpr std::uint32_t callback = 0x8313;
constexpr std::uint32_t menu = 0x8314;
constexpr std::uint32_t taskbar_created = 0xC0F0;
constexpr TrayMessages messages{callback, menu, taskbar_created, 1};

std::int64_t event_of(std::uint32_t event, std::uint32_t icon = 1) {
    return static_cast<std::int64_t>(event | (icon << 16));
}

std::uint64_t point(std::int16_t x, std::int16_t y) {
    return static_cast<std::uint16_t>(x) | (static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 16);
}

TEST(TrayEventsTest, DecodesEachMessage) {
    constexpr TrayIconState v4{true, true, false};
    constexpr TrayIconState old_form{true, false, false};
    constexpr TrayIconState pending{true, true, true};
    constexpr TrayIconState absent{false, false, false};
    struct Case {
        const char* name;
        TrayIconState state;
        std::uint32_t message;
        std::uint64_t wparam;
        std::int64_t lparam;
        TrayEvent event;
        bool request_menu;
        std::optional<TrayPoint> menu_point;
    };
    const Case cases[] = {
        {"another message", v4, 0x0400u, 0, 0, TrayEvent::not_ours, false, {}},
        {"no icon added", absent, callback, 0, event_of(0x0203), TrayEvent::not_ours, false, {}},
        {"another icon (v4: HIWORD)", v4, callback, 0, event_of(0x0203, 2), TrayEvent::handled, false, {}},
        {"another icon (old: wParam)", old_form, callback, 2, 0x0203, TrayEvent::handled, false, {}},
        {"double click", v4, callback, 0, event_of(0x0203), TrayEvent::activate, false, {}},
        {"NIN_SELECT", v4, callback, 0, event_of(0x0400), TrayEvent::activate, false, {}},
        {"NIN_KEYSELECT", v4, callback, 0, event_of(0x0401), TrayEvent::activate, false, {}},
        {"old-form double click", old_form, callback, 1, 0x0203, TrayEvent::activate, false, {}},
        {"left button down", v4, callback, 0, event_of(0x0201), TrayEvent::handled, false, {}},
        {"left button up", v4, callback, 0, event_of(0x0202), TrayEvent::handled, false, {}},
        {"context menu at a point", v4, callback, point(300, -20), event_of(0x007B), TrayEvent::handled, true,
         TrayPoint{300, -20}},
        {"keyboard context menu: at the cursor",
         v4,
         callback,
         point(-1, -1),
         event_of(0x007B),
         TrayEvent::handled,
         true,
         {}},
        {"right button up: at the cursor",
         v4,
         callback,
         point(300, 20),
         event_of(0x0205),
         TrayEvent::handled,
         true,
         {}},
        {"old-form context menu: at the cursor", old_form, callback, 1, 0x007B, TrayEvent::handled, true, {}},
        {"a second right click while pending", pending, callback, 0, event_of(0x0205), TrayEvent::handled, false, {}},
        {"the menu request back", pending, menu, 0, 0, TrayEvent::open_menu, false, {}},
        {"a menu request not pending", v4, menu, 0, 0, TrayEvent::handled, false, {}},
        {"taskbar created", v4, taskbar_created, 0, 0, TrayEvent::handled, false, {}},
        {"taskbar created without an icon", absent, taskbar_created, 0, 0, TrayEvent::handled, false, {}},
    };
    for (const Case& test : cases) {
        const TrayDecision decision = decode_tray_message(messages, test.state, test.message, test.wparam, test.lparam);
        EXPECT_EQ(decision.event, test.event) << test.name;
        EXPECT_EQ(decision.request_menu, test.request_menu) << test.name;
        EXPECT_EQ(decision.menu_point, test.menu_point) << test.name;
    }
}

TEST(TrayEventsTest, TheTaskbarsReturnAddsTheIconAgainOnlyWhenItWasThere) {
    EXPECT_TRUE(decode_tray_message(messages, {true, true, false}, taskbar_created, 0, 0).add_again);
    EXPECT_FALSE(decode_tray_message(messages, {false, false, false}, taskbar_created, 0, 0).add_again);
    const TrayMessages not_installed{callback, menu, 0, 1};
    EXPECT_EQ(decode_tray_message(not_installed, {}, 0, 0, 0).event, TrayEvent::not_ours);
}

TEST(TrayEventsTest, TheMenuRequestClearsThePendingFlagEitherWay) {
    EXPECT_TRUE(decode_tray_message(messages, {true, true, true}, menu, 0, 0).clear_pending);
    EXPECT_TRUE(decode_tray_message(messages, {false, false, true}, menu, 0, 0).clear_pending);
    EXPECT_EQ(decode_tray_message(messages, {false, false, true}, menu, 0, 0).event, TrayEvent::handled);
}

}  // namespace
}  // namespace win32_ui::scaffold
