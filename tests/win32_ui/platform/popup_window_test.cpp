// A menu popup over a window whose menu bar the keyboard visits: the keys that close it, and
// where each leaves the window's focus, as a menu on Windows does.
#include "win32_ui/platform/popup_window.h"

#include <windows.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "win32_ui/modern/button.h"
#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/surface_fixture.h"

namespace win32_ui::modern {
namespace {

using testing::SurfaceTest;

constexpr LPARAM repeated = 1 << 30;  // a key message's auto-repeat bit

// A page of a menu bar (File, View) above another button, attached; the focus on the button.
class PopupWindowTest : public SurfaceTest {
protected:
    PopupWindowTest() {
        auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        auto menus = std::make_unique<MenuBar>(4.0f);
        file = &menus->add_menu(100, L"File", 70);
        view = &menus->add_menu(101, L"View", 70);
        layout::LayoutParams params;
        params.fixed_height = 42;
        menus->set_layout_params(params);
        page->add_child(std::move(menus));
        after = page->add_child(std::make_unique<Button>(2, L"After"));
        surface.set_content(std::move(page));
        if (!surface.attach(handle(), ui::graphics::light_palette(ui::graphics::default_accent))) {
            throw std::runtime_error("Cannot attach the surface");
        }
    }

    // F10 takes the keyboard to the bar, End to View, and View's menu opens, as Down opens it.
    void open_view_menu() {
        ASSERT_TRUE(after->request_focus(FocusOrigin::keyboard));
        send(WM_SYSKEYDOWN, VK_F10, 1);
        ASSERT_NE(MenuBar::of(focused()), nullptr);
        send(WM_KEYDOWN, VK_END, 1);
        ASSERT_EQ(focused(), view);
        std::vector<MenuEntry> entries(1);
        entries[0].id = 7;
        entries[0].label = L"Columns";
        entries[0].enabled = true;
        auto menu = std::make_unique<MenuView>(
            std::move(entries), [](std::uint32_t) {}, MenuLayout{200, 38, 10, 6});
        const ui::graphics::Size size = menu->preferred_size();
        ASSERT_TRUE(popup.show(handle(), RECT{100, 100, 170, 142}, std::move(menu), size,
                               ui::graphics::light_palette(ui::graphics::default_accent), 1.0f, false, false));
        SetForegroundWindow(popup.window());
        vantrel::testing::pump_messages();
        ASSERT_EQ(GetForegroundWindow(), popup.window());
    }
    void to_popup(const std::vector<std::pair<UINT, WPARAM>>& keys, LPARAM flags = 1) {
        for (const auto& [message, key] : keys) {
            SendMessageW(popup.window(), message, key, flags);
        }
        vantrel::testing::pump_messages();
    }

    Button* file = nullptr;
    Button* view = nullptr;
    View* after = nullptr;
    PopupWindow popup;
};

// F10, or Alt pressed and released alone, close the menu and leave the menu mode: the focus goes
// back to where it was before F10, with its ring. Escape closes the menu and stays in the bar.
TEST_F(PopupWindowTest, F10OrAltAloneCloseTheMenuAndGiveTheFocusBackEscapeStaysInTheBar) {
    const struct {
        const char* name;
        std::vector<std::pair<UINT, WPARAM>> keys;
        bool in_bar;
    } cases[] = {
        {"F10", {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}}, false},
        {"Alt", {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}}, false},
        {"Escape", {{WM_KEYDOWN, VK_ESCAPE}, {WM_KEYUP, VK_ESCAPE}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_view_menu();
        to_popup(c.keys);
        EXPECT_FALSE(popup.is_visible());
        EXPECT_EQ(focused(), c.in_bar ? static_cast<View*>(view) : after);
        EXPECT_TRUE(root().focus_manager().focus_visible());
        if (c.in_bar) {
            send(WM_KEYDOWN, VK_ESCAPE, 1);  // the second Escape leaves the bar
            EXPECT_EQ(focused(), after);
        }
    }
}

TEST_F(PopupWindowTest, AltWithAnotherKeyBetweenOrAHeldF10LeavesTheMenuOpen) {
    open_view_menu();
    to_popup({{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'A'}, {WM_SYSKEYUP, 'A'}, {WM_SYSKEYUP, VK_MENU}});
    EXPECT_TRUE(popup.is_visible()) << "Alt+A";
    to_popup({{WM_SYSKEYDOWN, VK_F10}}, 1 | repeated);
    EXPECT_TRUE(popup.is_visible()) << "F10 held down since before the menu opened";
    EXPECT_EQ(focused(), view);
    popup.close();
}

}  // namespace
}  // namespace win32_ui::modern
