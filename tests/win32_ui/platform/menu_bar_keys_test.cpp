// The menu bar as the keyboard meets it in a view root: one Tab stop for all its buttons, Left
// and Right among them, Down opening a menu, a click that leaves the focus where it was, and F10
// or Alt pressed alone taking the focus to the bar and Escape, F10 or Alt giving it back.
#include "win32_ui/platform/menu_bar_keys.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/recording_ports.h"
#include "win32_ui/platform/view_root.h"

namespace win32_ui::modern {
namespace {

using platform::testing::RecordingFrameScheduler;
using platform::testing::RecordingInputAdapter;

constexpr std::uint32_t alt_code = 0x12;  // VK_MENU
constexpr std::uint32_t a_code = 0x41;
constexpr Key f10 = static_cast<Key>(static_cast<std::uint32_t>(Key::f1) + 9);

KeyEvent key(KeyEventKind kind, Key key, std::uint32_t code = 0, KeyModifiers modifiers = 0) {
    KeyEvent event;
    event.kind = kind;
    event.key = key;
    event.code = code;
    event.modifiers = modifiers;
    return event;
}

// A page of a button, a menu bar of File, View and Help (70 DIPs each) and another button,
// in a view root whose unhandled keys go to the menu-bar keys, as in a window's surface.
class MenuBarKeysTest : public ::testing::Test {
protected:
    MenuBarKeysTest() {
        root.set_frame_scheduler(&scheduler);
        root.set_input_adapter(&adapter);
        auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        before = page->add_child(std::make_unique<Button>(1, L"Before"));
        auto menus = std::make_unique<MenuBar>(4.0f);
        for (const wchar_t* title : {L"File", L"View", L"Help"}) {
            Button& button = menus->add_menu(100 + static_cast<std::uint32_t>(buttons.size()), title, 70);
            button.on_invoked([this, title] { opened.push_back(title); });
            buttons.push_back(&button);
        }
        layout::LayoutParams params;
        params.fixed_height = 42;
        menus->set_layout_params(params);
        bar = static_cast<MenuBar*>(page->add_child(std::move(menus)));
        after = page->add_child(std::make_unique<Button>(2, L"After"));
        root.set_root(std::move(page));
        root.focus_manager().on_focus_changed(
            [this](View*, View* current, FocusOrigin) { keys.focus_changed(current); });
        lay_out();
    }

    void lay_out() { root.layout({400, 300}, {}); }
    View* focused() { return root.focus_manager().focused(); }

    // One key message as the surface passes it on: seen first, then routed from the focused
    // view with the menu-bar keys as the fallback.
    bool send(KeyEvent event) {
        event.target = focused();
        keys.observe(event);
        return root.dispatch_key(event, [this](KeyEvent& unhandled) {
            if (keys.handle(unhandled)) {
                unhandled.handled = true;
            }
        });
    }
    bool press(Key pressed, KeyModifiers modifiers = 0) {
        return send(key(KeyEventKind::key_down, pressed, 0, modifiers));
    }
    // Alt down and up with the other keys between.
    bool alt(const std::vector<std::uint32_t>& between = {}) {
        send(key(KeyEventKind::key_down, Key::other, alt_code, key_modifier::alt));
        for (const std::uint32_t code : between) {
            send(key(KeyEventKind::key_down, Key::letter_a, code, key_modifier::alt));
            send(key(KeyEventKind::key_up, Key::letter_a, code, key_modifier::alt));
        }
        return send(key(KeyEventKind::key_up, Key::other, alt_code));
    }
    bool click(View& view) {
        const ui::graphics::Rect bounds = view.bounds_in_root();
        bool handled = false;
        for (const PointerAction action : {PointerAction::down, PointerAction::up}) {
            PointerEvent event;
            event.action = action;
            event.position = {bounds.x + 10, bounds.y + 10};
            event.local_position = event.position;
            event.buttons = action == PointerAction::down ? pointer_button::primary : 0;
            root.dispatch_pointer(event, [&handled](PointerEvent& routed) { handled = handled || routed.handled; });
        }
        return handled;
    }
    std::vector<View*> tab_order() const { return root.focus_manager().collect_focusable(); }

    RecordingFrameScheduler scheduler;
    RecordingInputAdapter adapter;
    ViewRoot root;
    MenuBarKeys keys{root};
    View* before = nullptr;
    MenuBar* bar = nullptr;
    std::vector<Button*> buttons;
    View* after = nullptr;
    std::vector<std::wstring> opened;
};

TEST_F(MenuBarKeysTest, TheButtonsStandLeftToRightInTheirWidthsWithTheGapBetween) {
    const float top = bar->bounds_in_root().y;
    EXPECT_EQ(buttons[0]->bounds_in_root(), (ui::graphics::Rect{0, top, 70, 42}));
    EXPECT_EQ(buttons[1]->bounds_in_root(), (ui::graphics::Rect{74, top, 70, 42}));
    EXPECT_EQ(buttons[2]->bounds_in_root(), (ui::graphics::Rect{148, top, 70, 42}));
}

TEST_F(MenuBarKeysTest, TabStopsOnceInTheBarAtTheButtonLastFocusedElseTheFirst) {
    EXPECT_EQ(tab_order(), (std::vector<View*>{before, buttons[0], after}));

    ASSERT_TRUE(buttons[1]->request_focus(FocusOrigin::keyboard));
    EXPECT_EQ(tab_order(), (std::vector<View*>{before, buttons[1], after}));
    ASSERT_TRUE(after->request_focus(FocusOrigin::keyboard));
    EXPECT_EQ(tab_order(), (std::vector<View*>{before, buttons[1], after})) << "the bar keeps its button";
    ASSERT_TRUE(root.focus_manager().move_focus(FocusDirection::previous, FocusOrigin::keyboard));
    EXPECT_EQ(focused(), buttons[1]);

    buttons[1]->set_enabled(false);
    lay_out();
    EXPECT_EQ(tab_order(), (std::vector<View*>{before, buttons[0], after})) << "one that cannot: the first";
}

TEST_F(MenuBarKeysTest, LeftAndRightMoveAmongTheButtonsAndWrapAround) {
    ASSERT_TRUE(buttons[0]->request_focus(FocusOrigin::keyboard));
    const struct {
        Key key;
        std::size_t button;
    } steps[] = {{Key::right, 1}, {Key::right, 2}, {Key::right, 0}, {Key::left, 2}, {Key::left, 1}};
    for (const auto& step : steps) {
        EXPECT_TRUE(press(step.key));
        EXPECT_EQ(focused(), buttons[step.button]);
        EXPECT_TRUE(root.focus_manager().focus_visible());
    }
    buttons[0]->set_enabled(false);
    lay_out();
    EXPECT_TRUE(press(Key::right));
    EXPECT_EQ(focused(), buttons[2]) << "past the disabled File";
    EXPECT_TRUE(press(Key::right));
    EXPECT_EQ(focused(), buttons[1]);
    EXPECT_FALSE(press(Key::right, key_modifier::ctrl));
    EXPECT_EQ(focused(), buttons[1]);
    EXPECT_TRUE(opened.empty());
}

TEST_F(MenuBarKeysTest, HomeAndEndMoveToTheFirstAndLastButton) {
    ASSERT_TRUE(buttons[1]->request_focus(FocusOrigin::pointer));
    const struct {
        Key key;
        std::size_t button;
    } steps[] = {{Key::end, 2}, {Key::end, 2}, {Key::home, 0}, {Key::home, 0}, {Key::end, 2}};
    for (const auto& step : steps) {
        EXPECT_TRUE(press(step.key));
        EXPECT_EQ(focused(), buttons[step.button]);
        EXPECT_TRUE(root.focus_manager().focus_visible());
    }
    buttons[2]->set_enabled(false);
    buttons[0]->set_enabled(false);
    lay_out();
    ASSERT_TRUE(buttons[1]->request_focus(FocusOrigin::keyboard));
    EXPECT_TRUE(press(Key::home));
    EXPECT_EQ(focused(), buttons[1]) << "the first that can take the focus";
    EXPECT_TRUE(press(Key::end));
    EXPECT_EQ(focused(), buttons[1]) << "the last that can take the focus";
    EXPECT_TRUE(opened.empty());
}

TEST_F(MenuBarKeysTest, DownOpensTheFocusedButtonsMenuAndEnterToo) {
    ASSERT_TRUE(buttons[2]->request_focus(FocusOrigin::keyboard));
    EXPECT_TRUE(press(Key::down));
    EXPECT_TRUE(press(Key::enter));
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"Help", L"Help"}));
    EXPECT_EQ(focused(), buttons[2]);
}

TEST_F(MenuBarKeysTest, AClickOpensTheMenuAndLeavesTheFocusWhereItWas) {
    ASSERT_TRUE(after->request_focus(FocusOrigin::keyboard));
    EXPECT_TRUE(click(*buttons[1]));
    EXPECT_EQ(opened, std::vector<std::wstring>{L"View"});
    EXPECT_EQ(focused(), after);
    EXPECT_EQ(tab_order(), (std::vector<View*>{before, buttons[0], after}));
}

// As on Windows, F10 and Alt land on the first menu whichever button the keyboard left last;
// Tab still stops at the button last focused.
TEST_F(MenuBarKeysTest, F10OrAltAloneEnterTheBarAtItsFirstMenuAndEscapeF10OrAltGoBack) {
    const auto with_f10 = [this] { return press(f10); };
    const auto with_alt = [this] { return alt(); };
    const auto with_escape = [this] { return press(Key::escape); };
    const struct {
        const char* name;
        std::function<bool()> enter;
        std::function<bool()> leave;
    } cases[] = {
        {"F10, Escape", with_f10, with_escape}, {"F10, F10", with_f10, with_f10},
        {"Alt, Escape", with_alt, with_escape}, {"Alt, Alt", with_alt, with_alt},
        {"F10, Alt", with_f10, with_alt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(buttons[0]->request_focus(FocusOrigin::keyboard));
        ASSERT_TRUE(after->request_focus(FocusOrigin::pointer));
        EXPECT_TRUE(c.enter());
        EXPECT_EQ(focused(), buttons[0]);
        EXPECT_TRUE(root.focus_manager().focus_visible());
        EXPECT_TRUE(press(Key::right));
        EXPECT_TRUE(c.leave());
        EXPECT_EQ(focused(), after);
        EXPECT_EQ(tab_order(), (std::vector<View*>{before, buttons[1], after})) << "Tab keeps the button it left";
        EXPECT_TRUE(c.enter());
        EXPECT_EQ(focused(), buttons[0]) << "as on Windows, the first menu, not the button it left";
        EXPECT_TRUE(c.leave());
    }
    EXPECT_FALSE(press(Key::escape)) << "Escape outside the bar is the window's";
    EXPECT_TRUE(opened.empty());
}

// A menu the bar opened was closed by F10 or Alt: the keyboard leaves the bar as well.
TEST_F(MenuBarKeysTest, LeavingAfterTheMenuClosedGoesBackToWhereTheFocusWas) {
    ASSERT_TRUE(after->request_focus(FocusOrigin::pointer));
    ASSERT_TRUE(press(f10));
    ASSERT_TRUE(press(Key::right));
    EXPECT_TRUE(keys.leave());
    EXPECT_EQ(focused(), after);
    EXPECT_TRUE(root.focus_manager().focus_visible());
    EXPECT_FALSE(keys.leave()) << "out of the bar: the focus stays";
    EXPECT_EQ(focused(), after);
}

TEST_F(MenuBarKeysTest, AltWithAnotherKeyOrAClickBetweenIsNotAlone) {
    ASSERT_TRUE(after->request_focus(FocusOrigin::keyboard));
    EXPECT_FALSE(alt({a_code}));
    EXPECT_EQ(focused(), after);

    send(key(KeyEventKind::key_down, Key::other, alt_code, key_modifier::alt));
    keys.interrupt();
    EXPECT_FALSE(send(key(KeyEventKind::key_up, Key::other, alt_code)));
    EXPECT_EQ(focused(), after);

    send(key(KeyEventKind::key_down, Key::other, alt_code, key_modifier::alt));
    EXPECT_FALSE(send(key(KeyEventKind::key_up, Key::other, alt_code, key_modifier::shift))) << "Shift+Alt";
    EXPECT_EQ(focused(), after);

    EXPECT_FALSE(send(key(KeyEventKind::key_up, Key::other, alt_code))) << "a release without a press";
    EXPECT_FALSE(press(f10, key_modifier::shift)) << "Shift+F10 asks for a context menu";
    EXPECT_EQ(focused(), after);
}

TEST_F(MenuBarKeysTest, LeavingTheBarAnotherWayForgetsTheWayBack) {
    ASSERT_TRUE(before->request_focus(FocusOrigin::keyboard));
    ASSERT_TRUE(press(f10));
    ASSERT_TRUE(root.focus_manager().move_focus(FocusDirection::next, FocusOrigin::keyboard));  // Tab
    ASSERT_TRUE(root.focus_manager().move_focus(FocusDirection::previous, FocusOrigin::keyboard));
    ASSERT_EQ(focused(), buttons[0]);
    EXPECT_FALSE(press(Key::escape));
    EXPECT_EQ(focused(), buttons[0]);
    EXPECT_TRUE(press(f10)) << "F10 in the bar with nowhere to go back to stays there";
    EXPECT_EQ(focused(), buttons[0]);
}

// A window's first focus may rest on the bar without its ring: F10 there shows it.
TEST_F(MenuBarKeysTest, F10OnAButtonFocusedWithoutItsRingShowsTheRing) {
    ASSERT_TRUE(buttons[0]->request_focus(FocusOrigin::programmatic));
    ASSERT_FALSE(root.focus_manager().focus_visible());
    scheduler.invalidations.clear();
    EXPECT_TRUE(press(f10));
    EXPECT_EQ(focused(), buttons[0]);
    EXPECT_TRUE(root.focus_manager().focus_visible());
    EXPECT_FALSE(scheduler.invalidations.empty()) << "the ring is not drawn";
}

TEST_F(MenuBarKeysTest, AViewThatLeftTheTreeMeanwhileIsNotGoneBackTo) {
    ASSERT_TRUE(after->request_focus(FocusOrigin::keyboard));
    ASSERT_TRUE(press(f10));
    auto& page = static_cast<StackPanel&>(*root.root());
    page.clear_children();
    auto menus = std::make_unique<MenuBar>(4.0f);
    View* const only = &menus->add_menu(1, L"File", 70);
    page.add_child(std::move(menus));
    lay_out();
    EXPECT_EQ(root.focus_manager().remembered_focus(), nullptr);
    ASSERT_TRUE(only->request_focus(FocusOrigin::keyboard));
    EXPECT_FALSE(press(Key::escape));
    EXPECT_EQ(focused(), only);
}

TEST_F(MenuBarKeysTest, WithoutAMenuBarTheKeysAreTheWindows) {
    root.set_root(std::make_unique<StackPanel>(Orientation::vertical, 0.0f));
    EXPECT_FALSE(press(f10));
    EXPECT_FALSE(alt());
    EXPECT_FALSE(press(Key::escape));
}

}  // namespace
}  // namespace win32_ui::modern
