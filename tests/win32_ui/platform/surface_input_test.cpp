// The surface's input in a real window: mouse clicks and capture, wheel scrolling, Tab and
// arrow focus navigation with the real keyboard state, typed characters, context requests,
// WM_POINTER input from a pointer source of the test's own, and views that leave the tree in
// their own click handler.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/modern/column_records.h"
#include "support/modern/synthetic_table_adapter.h"
#include "support/modern/synthetic_tree_adapter.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/modern/table_row_view.h"
#include "win32_ui/modern/tree_item_view.h"
#include "win32_ui/platform/command_registry.h"
#include "win32_ui/platform/surface_fixture.h"
#include "win32_ui/platform/tooltip_table.h"

namespace win32_ui::modern {
namespace {

using testing::ScriptedPointerSource;
using testing::SurfaceTest;

void hold_keys(std::initializer_list<int> keys) {
    BYTE state[256]{};
    for (const int key : keys) {
        state[key] = 0x80;
    }
    SetKeyboardState(state);
}

// Six buttons "Row 1" to "Row 6", 40 DIPs high each (240 in a 200-pixel client), attached.
class SurfaceInputTest : public SurfaceTest {
protected:
    SurfaceInputTest() {
        auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        this->page = page.get();
        for (int index = 1; index <= 6; ++index) {
            auto button = std::make_unique<Button>(0, L"Row " + std::to_wstring(index));
            layout::LayoutParams params;
            params.fixed_height = 40;
            button->set_layout_params(params);
            button->on_invoked([this, index] { invoked.push_back(index); });
            buttons.push_back(static_cast<Button*>(page->add_child(std::move(button))));
        }
        surface.set_content(std::move(page));
        if (!surface.attach(handle(), ui::graphics::light_palette(ui::graphics::default_accent))) {
            throw std::runtime_error("Cannot attach the surface");
        }
        hold_keys({});
    }
    ~SurfaceInputTest() override { hold_keys({}); }

    void click(int x, int y) {
        send(WM_MOUSEMOVE, 0, at(x, y));
        send(WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        send(WM_LBUTTONUP, 0, at(x, y));
    }

    StackPanel* page = nullptr;
    std::vector<Button*> buttons;
    std::vector<int> invoked;
};

TEST_F(SurfaceInputTest, AClickInvokesTheButtonAndHoldsTheMouseOnlyWhilePressed) {
    send(WM_MOUSEMOVE, 0, at(50, 60));
    EXPECT_EQ(root().hovered_view(1), buttons[1]);
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(50, 60));
    EXPECT_EQ(GetCapture(), handle());
    EXPECT_EQ(root().pressed_view(1), buttons[1]);
    EXPECT_EQ(focused(), buttons[1]);
    EXPECT_FALSE(root().focus_manager().focus_visible());

    send(WM_LBUTTONUP, 0, at(50, 60));
    EXPECT_EQ(invoked, std::vector<int>{2});
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(root().is_pressed(1));
}

TEST_F(SurfaceInputTest, AReleaseWithoutAPressDispatchesNothing) {
    send(WM_MOUSEMOVE, 0, at(50, 60));
    send(WM_LBUTTONUP, 0, at(50, 60));  // the press began outside the window
    EXPECT_TRUE(invoked.empty());
}

TEST_F(SurfaceInputTest, LosingTheCaptureCancelsThePressUnlessTheSurfaceTookIt) {
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(50, 60));
    send(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(handle()));
    EXPECT_TRUE(root().is_pressed(1));
    EXPECT_TRUE(buttons[1]->is_pressed());

    send(WM_CAPTURECHANGED, 0, 0);
    EXPECT_FALSE(root().is_pressed(1));
    EXPECT_FALSE(buttons[1]->is_pressed());
    send(WM_LBUTTONUP, 0, at(50, 60));
    EXPECT_TRUE(invoked.empty());
}

TEST_F(SurfaceInputTest, WheelNotchesScrollUnhandledContentAndStopAtTheEnds) {
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(50, 50));
    EXPECT_EQ(surface.scroll_offset(), 40);  // 48 asked, 240 − 200 available
    ValidateRect(handle(), nullptr);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(50, 50));
    EXPECT_EQ(surface.scroll_offset(), 40);
    EXPECT_FALSE(GetUpdateRect(handle(), nullptr, FALSE)) << "the end was repainted";

    send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), on_screen(50, 50));
    EXPECT_EQ(surface.scroll_offset(), 0);
    EXPECT_TRUE(GetUpdateRect(handle(), nullptr, FALSE));

    // Scrolled, a click lands on the row under the pointer in content coordinates.
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(50, 50));
    click(50, 10);  // content y 50: the second row
    EXPECT_EQ(invoked, std::vector<int>{2});
}

TEST_F(SurfaceInputTest, TabAndShiftTabWrapAroundAndShowTheRing) {
    const auto tab = [this] { return send(WM_KEYDOWN, VK_TAB, 1); };
    for (int expected : {0, 1, 2, 3, 4, 5, 0}) {
        tab();
        EXPECT_EQ(focused(), buttons[static_cast<std::size_t>(expected)]);
    }
    EXPECT_TRUE(root().focus_manager().focus_visible());

    hold_keys({VK_SHIFT});
    tab();
    EXPECT_EQ(focused(), buttons[5]);
    tab();
    EXPECT_EQ(focused(), buttons[4]);
    EXPECT_EQ(window.count(WM_KEYDOWN), 0);  // handled: never reached the window
}

// The keyboard state may still hold Alt after its release went to a window that closed meanwhile
// (Alt+F4): F10, which says itself that Alt is up, still reaches the menu bar, and the arrows
// still move in it.
TEST_F(SurfaceInputTest, F10AndTheArrowsCountWhenTheKeyboardStateStillHoldsAnAltReleasedElsewhere) {
    auto menus = std::make_unique<MenuBar>(4.0f);
    Button& file = menus->add_menu(100, L"File", 70);
    Button& view = menus->add_menu(101, L"View", 70);
    layout::LayoutParams params;
    params.fixed_height = 40;
    menus->set_layout_params(params);
    page->add_child(std::move(menus));
    ASSERT_TRUE(buttons[2]->request_focus(FocusOrigin::keyboard));
    hold_keys({VK_MENU});
    constexpr LPARAM first_press = 1;  // repeat count 1; bit 29 clear: Alt is up
    send(WM_SYSKEYDOWN, VK_F10, first_press);
    send(WM_SYSKEYUP, VK_F10, first_press | (1LL << 30) | (1LL << 31));
    EXPECT_EQ(focused(), &file) << "F10 did not reach the menu bar";
    send(WM_KEYDOWN, VK_RIGHT, first_press);
    EXPECT_EQ(focused(), &view) << "Right did not move in the menu bar";
    constexpr LPARAM with_alt = first_press | (1LL << 29);
    send(WM_SYSKEYDOWN, VK_F10, with_alt);
    EXPECT_EQ(focused(), &view) << "Alt+F10 is not F10";
}

TEST_F(SurfaceInputTest, CtrlTabMovesOnButCtrlArrowsAreLeftToTheWindow) {
    send(WM_KEYDOWN, VK_TAB, 1);
    hold_keys({VK_CONTROL});
    send(WM_KEYDOWN, VK_TAB, 1);
    EXPECT_EQ(focused(), buttons[1]);
    EXPECT_EQ(window.count(WM_KEYDOWN), 0);

    send(WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(focused(), buttons[1]);
    EXPECT_EQ(window.count(WM_KEYDOWN), 1);

    hold_keys({});
    send(WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(focused(), buttons[2]);
    send(WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(focused(), buttons[1]);
}

// A typed "(" has the Down arrow's code: a handler testing the key must not take it for Down.
TEST_F(SurfaceInputTest, TypedCharactersReachTheViewsWithoutAKey) {
    send(WM_KEYDOWN, VK_TAB, 1);
    std::vector<std::pair<KeyEventKind, Key>> seen;
    page->add_key_handler([&seen](KeyEvent& event) { seen.emplace_back(event.kind, event.key); });

    send(WM_CHAR, '(', 1);
    send(WM_KEYDOWN, VK_DOWN, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::pair(KeyEventKind::character, Key::other));
    EXPECT_EQ(seen[1], std::pair(KeyEventKind::key_down, Key::down));
}

TEST_F(SurfaceInputTest, AKeyboardContextRequestWithoutATargetDispatchesNothing) {
    int requests = 0;
    buttons[3]->set_context_handler([&requests](PointerEvent&) {
        ++requests;
        return true;
    });
    EXPECT_EQ(send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle()), -1), 0);
    EXPECT_EQ(requests, 0);

    buttons[3]->set_selected(true);  // nothing focused: the selected view with a handler
    EXPECT_EQ(send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle()), -1), 0);
    EXPECT_EQ(requests, 1);
}

// Scrolled content: the request points at its target in content coordinates, where the menu
// of that view belongs.
TEST_F(SurfaceInputTest, AKeyboardContextRequestPointsAtItsTargetWhileScrolled) {
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(50, 50));
    ASSERT_EQ(surface.scroll_offset(), 40);
    PointerEvent seen;
    buttons[3]->set_context_handler([&seen](PointerEvent& event) {
        seen = event;
        return true;
    });
    ASSERT_TRUE(buttons[3]->request_focus(FocusOrigin::keyboard));
    send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle()), -1);
    const ui::graphics::Rect visual = buttons[3]->visual_bounds_in_root();
    EXPECT_EQ(seen.device, PointerDevice::keyboard);
    EXPECT_NEAR(seen.position.x, visual.x + 24, 1);
    EXPECT_NEAR(seen.position.y, visual.y + visual.height / 2, 1);

    send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle()), on_screen(50, 90));
    EXPECT_EQ(seen.device, PointerDevice::mouse);
    EXPECT_EQ(seen.position.y, 130);
}

TEST_F(SurfaceInputTest, PointerMessagesReadTheirPointerFromTheSource) {
    ScriptedPointerSource source;
    surface.set_pointer_info_source(&source);
    platform::PointerSample finger;
    POINT screen{50, 60};
    ClientToScreen(handle(), &screen);
    finger.screen_position = screen;
    finger.device = PointerDevice::touch;
    finger.buttons = pointer_button::primary;
    source.samples[7] = finger;

    send(WM_POINTERDOWN, MAKEWPARAM(7, 0));
    EXPECT_EQ(root().pressed_view(7), buttons[1]);
    EXPECT_NE(GetCapture(), handle());  // the system holds WM_POINTER input itself
    send(WM_POINTERUP, MAKEWPARAM(7, 0));
    EXPECT_EQ(invoked, std::vector<int>{2});

    send(WM_POINTERDOWN, MAKEWPARAM(7, 0));
    send(WM_POINTERCAPTURECHANGED, MAKEWPARAM(7, 0));
    EXPECT_FALSE(root().is_pressed(7));
    send(WM_POINTERDOWN, MAKEWPARAM(8, 0));  // nothing to read: dropped
    EXPECT_FALSE(root().is_pressed(8));

    // Wine's own GetPointerInfo fails with ERROR_INVALID_PARAMETER: the message is dropped.
    surface.set_pointer_info_source(nullptr);
    send(WM_POINTERDOWN, MAKEWPARAM(7, 0));
    EXPECT_FALSE(root().is_pressed(7));
    EXPECT_EQ(invoked, std::vector<int>{2});
}

TEST_F(SurfaceTest, ANotchNoViewTakesScrollsByTheUsersLinesOrAPageBelowThePinnedView) {
    const std::vector<View*> rows = set_rows(20, 40);  // 800 DIPs in a 200 DIP window
    ASSERT_TRUE(surface.attach(handle(), ui::graphics::light_palette(ui::graphics::default_accent)));
    const struct {
        const char* name;
        std::uint32_t lines;
        bool pinned;
        float notch;  // DIPs
    } cases[] = {
        {"a line", 1, false, 16},
        {"three lines", 3, false, 48},
        {"a page", WheelScroll::page, false, 200},
        {"a page below a pinned view 40 DIPs high", WheelScroll::page, true, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wheel.setting.lines = c.lines;
        surface.set_pinned_view(c.pinned ? rows[0] : nullptr);
        send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(50, 150));
        EXPECT_EQ(surface.scroll_offset(), c.notch);
        send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)), on_screen(50, 150));
        EXPECT_EQ(surface.scroll_offset(), 3 * c.notch);
        send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(3 * WHEEL_DELTA)), on_screen(50, 150));
        EXPECT_EQ(surface.scroll_offset(), 0);
    }
}

// The pointer handler replaced the content: what took the wheel is gone, so the surface scrolls
// the new content.
TEST_F(SurfaceInputTest, AWheelWhoseHandlerReplacesTheContentScrollsTheNewOne) {
    // Takes a wheel by putting ten 40-DIP rows in its own place.
    class Replacer final : public View {
    public:
        explicit Replacer(std::function<void()> replace) : replace_(std::move(replace)) {
            set_clickable(true);
            layout::LayoutParams params;
            params.fixed_height = 100;
            set_layout_params(params);
        }

    protected:
        bool on_pointer(PointerEvent& event) override {
            if (event.action != PointerAction::wheel) {
                return false;
            }
            replace_();
            return true;
        }

    private:
        std::function<void()> replace_;
    };
    surface.set_content(std::make_unique<Replacer>([this] { set_rows(10, 40); }));
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(50, 50));
    EXPECT_EQ(surface.scroll_offset(), 48);
}

TEST_F(SurfaceInputTest, TheCursorIsTheHandOverAButtonAndTheWindowsElsewhere) {
    POINT over_button{50, 60};
    ClientToScreen(handle(), &over_button);
    ASSERT_TRUE(SetCursorPos(over_button.x, over_button.y));
    EXPECT_EQ(send(WM_SETCURSOR, reinterpret_cast<WPARAM>(handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(window.count(WM_SETCURSOR), 0);

    send(WM_SETCURSOR, reinterpret_cast<WPARAM>(handle()), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
    EXPECT_EQ(window.count(WM_SETCURSOR), 1);
    buttons[1]->set_enabled(false);  // no longer a hand: the window's own cursor
    send(WM_SETCURSOR, reinterpret_cast<WPARAM>(handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(window.count(WM_SETCURSOR), 2);
}

TEST_F(SurfaceInputTest, AViewFocusedByKeysIsBroughtIntoSight) {
    for (int tab = 0; tab < 6; ++tab) {
        send(WM_KEYDOWN, VK_TAB, 1);
    }
    ASSERT_EQ(focused(), buttons[5]);  // 200 .. 240 in a 200-pixel window
    EXPECT_EQ(surface.scroll_offset(), 40);
    send(WM_KEYDOWN, VK_UP, 1);  // in sight already
    EXPECT_EQ(focused(), buttons[4]);
    EXPECT_EQ(surface.scroll_offset(), 40);

    surface.set_pinned_view(buttons[0]);  // a caption bar over the top 40 DIPs
    hold_keys({VK_SHIFT});
    for (int tab = 0; tab < 2; ++tab) {
        send(WM_KEYDOWN, VK_TAB, 1);
    }
    ASSERT_EQ(focused(), buttons[2]);        // 80 .. 120
    EXPECT_EQ(surface.scroll_offset(), 36);  // just below the bar, with room for its ring
    send(WM_KEYDOWN, VK_TAB, 1);
    EXPECT_EQ(focused(), buttons[1]);
    EXPECT_EQ(surface.scroll_offset(), 0);
    send(WM_KEYDOWN, VK_TAB, 1);  // the pinned view itself never scrolls the content
    EXPECT_EQ(focused(), buttons[0]);
    EXPECT_EQ(surface.scroll_offset(), 0);

    ASSERT_TRUE(buttons[5]->request_focus(FocusOrigin::programmatic));  // a screen reader's
    EXPECT_EQ(surface.scroll_offset(), 40);
}

TEST_F(SurfaceInputTest, AClickFocusesWithoutScrolling) {
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(50, 50));
    ASSERT_EQ(surface.scroll_offset(), 40);
    click(50, 2);  // the first pixel row shows the bottom of the second button
    EXPECT_EQ(focused(), buttons[1]);
    EXPECT_EQ(surface.scroll_offset(), 40);
}

// As Windows opens a dialog with its focus cues after keyboard input: the window's first focus
// goes to its first view, with the ring after a key (in this window or another of the thread)
// and without it after a click, until the first key.
TEST_F(SurfaceInputTest, TheWindowsFirstFocusShowsItsRingAfterAKeyAndNotAfterAClick) {
    vantrel::testing::TestWindow other_window(client_width, client_height, L"Another window");
    Surface other;
    other.set_content(std::make_unique<Button>(0, L"Elsewhere"));
    ASSERT_TRUE(other.attach(other_window.handle(), ui::graphics::light_palette(ui::graphics::default_accent)));
    const struct {
        const char* name;
        HWND window;
        UINT message;
        WPARAM wparam;
        bool ring;
    } cases[] = {
        {"a click here", handle(), WM_LBUTTONDOWN, MK_LBUTTON, false},
        {"a key here", handle(), WM_KEYDOWN, VK_SHIFT, true},
        {"a click in another window", other_window.handle(), WM_LBUTTONDOWN, MK_LBUTTON, false},
        {"a key in another window", other_window.handle(), WM_SYSKEYDOWN, VK_MENU, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool click = c.message == WM_LBUTTONDOWN;
        SendMessageW(c.window, c.message, c.wparam, click ? at(50, 50) : 1);
        if (click) {
            SendMessageW(c.window, WM_LBUTTONUP, 0, at(50, 50));
        }
        root().focus_manager().clear_focus(FocusOrigin::programmatic);
        send(WM_SETFOCUS);
        EXPECT_EQ(focused(), buttons[0]);
        EXPECT_EQ(root().focus_manager().focus_visible(), c.ring);
    }
    send(WM_KEYDOWN, VK_TAB, 1);
    send(WM_SETFOCUS);  // a view has the focus already: it keeps it
    EXPECT_EQ(focused(), buttons[1]);
}

// The pressed, hovered and focused button (with a tooltip) clears the page from its own click
// handler: the window lets the mouse go, the tool goes, and later input reaches live views.
TEST_F(SurfaceInputTest, AButtonThatClearsItsPageInItsClickHandlerLeavesNothingBehind) {
    buttons[1]->set_tooltip(L"second row");
    surface.relayout();
    ASSERT_EQ(surface.tooltips().size(), 1u);
    buttons[1]->on_invoked([this] { page->clear_children(); });
    send(WM_MOUSEMOVE, 0, at(50, 60));
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(50, 60));
    ASSERT_EQ(focused(), buttons[1]);
    ASSERT_EQ(GetCapture(), handle());

    send(WM_LBUTTONUP, 0, at(50, 60));
    EXPECT_EQ(invoked, std::vector<int>{2});
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(surface.tooltips().empty());
    EXPECT_EQ(root().hovered_view(1), page);
    EXPECT_EQ(focused(), nullptr);

    send(WM_MOUSEMOVE, 0, at(50, 62));
    send(WM_KEYDOWN, VK_RETURN, 1);
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(50, 60));
    send(WM_LBUTTONUP, 0, at(50, 60));
    vantrel::testing::paint_now(handle());
    EXPECT_EQ(invoked, std::vector<int>{2});
    EXPECT_TRUE(root().semantics_snapshot().nodes().empty());
}

// The command hooks: a widget with a command is activatable only while its command can run, is
// run through the registry when invoked, and a shortcut runs its command before any view sees
// the key (and consumes the key even while the command cannot run).
TEST_F(SurfaceInputTest, CommandsReachTheRegistryFromWidgetsAndShortcuts) {
    buttons[0]->set_command(42);
    surface.relayout();
    EXPECT_FALSE(buttons[0]->is_activatable());  // no registry: nothing could run it
    EXPECT_TRUE(buttons[1]->is_activatable());

    CommandRegistry registry;
    int runs = 0;
    bool runnable = true;
    registry.add(
        42, [&runs] { ++runs; }, [&runnable] { return runnable; });
    surface.set_command_registry(&registry);
    surface.relayout();
    EXPECT_TRUE(buttons[0]->is_activatable());

    click(50, 20);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(invoked, std::vector<int>{1});

    constexpr auto key_s = static_cast<Key>(static_cast<std::uint32_t>(Key::letter_a) + ('S' - 'A'));
    surface.shortcuts().add({key_s, key_modifier::ctrl, 42, false});
    std::vector<Key> seen;
    page->add_key_handler([&seen](KeyEvent& event) { seen.push_back(event.key); });
    hold_keys({VK_CONTROL});
    send(WM_KEYDOWN, 'S', 1);
    EXPECT_EQ(runs, 2);
    runnable = false;
    send(WM_KEYDOWN, 'S', 1);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(seen.empty()) << "a shortcut's key reached the views";
    EXPECT_EQ(window.count(WM_KEYDOWN), 0);

    surface.relayout();
    EXPECT_FALSE(buttons[0]->is_activatable());
    surface.set_command_registry(nullptr);
}

// Takes every wheel event and keeps what it carried.
class WheelRecorder final : public View {
public:
    WheelRecorder() { set_clickable(true); }

    std::vector<PointerEvent> wheels;

protected:
    bool on_pointer(PointerEvent& event) override {
        if (event.action != PointerAction::wheel) {
            return false;
        }
        wheels.push_back(event);
        return true;
    }
};

TEST_F(SurfaceTest, AWheelNotchCarriesTheUsersSettingAndShiftTurnsItSideways) {
    auto recorder = std::make_unique<WheelRecorder>();
    WheelRecorder* const wheels = recorder.get();
    surface.set_content(std::move(recorder));
    ASSERT_TRUE(surface.attach(handle(), ui::graphics::light_palette(ui::graphics::default_accent)));
    wheel.setting = {5, 7};
    struct Case {
        const char* name;
        UINT message;
        WPARAM keys;
        short delta;
        float upright;   // notches
        float sideways;  // notches, positive to the right
    };
    const Case cases[] = {
        {"a notch towards the user", WM_MOUSEWHEEL, 0, -WHEEL_DELTA, -1, 0},
        {"the same with Shift", WM_MOUSEWHEEL, MK_SHIFT, -WHEEL_DELTA, 0, 1},
        {"a notch away with Shift", WM_MOUSEWHEEL, MK_SHIFT, WHEEL_DELTA, 0, -1},
        {"a tilt to the right", WM_MOUSEHWHEEL, 0, WHEEL_DELTA, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wheels->wheels.clear();
        send(c.message, MAKEWPARAM(c.keys, static_cast<WORD>(c.delta)), on_screen(50, 50));
        ASSERT_EQ(wheels->wheels.size(), 1u);
        const PointerEvent& event = wheels->wheels.front();
        EXPECT_EQ(event.wheel_delta, c.upright);
        EXPECT_EQ(event.horizontal_wheel_delta, c.sideways);
        EXPECT_EQ(event.wheel_scroll.lines, 5u);
        EXPECT_EQ(event.wheel_scroll.characters, 7u);
    }
}

// A table of the synthetic rows, 30 DIP high, with columns wider than the window and the bar
// under them, filling the attached surface.
LazyTable* show_table(Surface& surface, HWND window,
                      const std::shared_ptr<vantrel::testing::SyntheticTableAdapter>& rows, float height) {
    auto made = std::make_unique<LazyTable>(height);
    LazyTable* const table = made.get();
    table->set_columns(vantrel::testing::SyntheticTableAdapter::columns());
    table->set_adapter(rows);
    rows->attach(table);
    table->set_scroll_bar_policy(ScrollBarPolicy::automatic);
    surface.set_content(std::move(made));
    if (surface.window() == nullptr) {
        EXPECT_TRUE(surface.attach(window, ui::graphics::light_palette(ui::graphics::default_accent)));
    }
    hold_keys({});
    return table;
}

// Whether the row lies wholly inside the rows' area of its table.
::testing::AssertionResult in_view(const LazyTable& table, const View* row) {
    if (row == nullptr) {
        return ::testing::AssertionFailure() << "no row";
    }
    const ui::graphics::Rect rows = table.body().bounds_in_root();
    const ui::graphics::Rect bounds = row->bounds_in_root();
    if (bounds.height <= 0 || bounds.y < rows.y - 0.01f || bounds.y + bounds.height > rows.y + rows.height + 0.01f) {
        return ::testing::AssertionFailure() << "the row at " << bounds.y << " + " << bounds.height
                                             << " outside the rows at " << rows.y << " + " << rows.height;
    }
    return ::testing::AssertionSuccess();
}

// The rows reorder while the bar under them holds the focus, and Shift+Tab comes before the
// window's next layout pass: it lands on the row that now shows the chosen one, with its ring,
// in view, and chooses no other row (the last pass's view there was bound to the order before);
// a chosen row the reorder carried out of view comes back into view.
TEST_F(SurfaceTest, ShiftTabFromTheBarRightAfterTheRowsReorderedFocusesTheChosenRow) {
    using vantrel::testing::SyntheticTableAdapter;
    const struct {
        const char* name;
        std::size_t rows;
        std::size_t moved_to;  // the chosen row 1, by the reversal
    } cases[] = {{"still in view", 5, 3}, {"carried out of view", 100, 98}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = std::make_shared<SyntheticTableAdapter>(c.rows, 30);
        LazyTable* const table = show_table(surface, handle(), rows, static_cast<float>(client_height));
        table->set_selection(1);
        surface.relayout();
        ASSERT_TRUE(table->shown_row(1)->request_focus(FocusOrigin::keyboard));
        send(WM_KEYDOWN, VK_TAB, 1);
        ASSERT_EQ(focused(), &table->scroll_bar());

        rows->reverse();
        hold_keys({VK_SHIFT});
        send(WM_KEYDOWN, VK_TAB, 1);
        hold_keys({});
        surface.relayout();
        EXPECT_EQ(focused(), table->shown_row(c.moved_to));
        const auto* const row = dynamic_cast<const TableRowView*>(focused());
        ASSERT_NE(row, nullptr) << "the rows lost the focus";
        EXPECT_EQ(row->row_key(), SyntheticTableAdapter::key_of(1));
        EXPECT_TRUE(in_view(*table, row));
        EXPECT_TRUE(root().focus_manager().focus_visible());
        EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(c.moved_to));
    }
}

// Enter and the keyboard's menu request on the focused row after the rows reordered, with the
// window's layout pass done or still due, and the row carried out of view or moved within it:
// each acts on the chosen row's key at its new index, and the row comes into view first.
TEST_F(SurfaceTest, EnterAndTheMenuKeyActOnTheFocusedRowWhereverAReorderPutIt) {
    using vantrel::testing::SyntheticTableAdapter;
    const struct {
        const char* name;
        std::size_t chosen;
        std::size_t moved_to;  // by the reversal
        bool laid_out;         // the window's pass ran after the reorder
    } cases[] = {
        {"carried out of view, laid out", 1, 98, true},
        {"carried out of view, layout due", 1, 98, false},
        {"moved within view, layout due", 50, 49, false},
    };
    const struct {
        const char* name;
        UINT message;
        WPARAM key;
    } keys[] = {{"Enter", WM_KEYDOWN, VK_RETURN}, {"menu key", WM_CONTEXTMENU, 0}};
    for (const auto& c : cases) {
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(c.name) + ", " + k.name);
            auto rows = std::make_shared<SyntheticTableAdapter>(100, 30);
            LazyTable* const table = show_table(surface, handle(), rows, static_cast<float>(client_height));
            table->set_selection(c.chosen);
            table->body().scroll_to_index(c.chosen);
            surface.relayout();
            TableRowView* const focused_row = table->shown_row(c.chosen);
            ASSERT_NE(focused_row, nullptr);
            ASSERT_TRUE(focused_row->request_focus(FocusOrigin::keyboard));
            std::vector<std::pair<std::size_t, const void*>> acted;
            table->on_row_activated([&acted](std::size_t row, const void* key) { acted.emplace_back(row, key); });
            PointerEvent menu_request;
            focused_row->set_context_handler([&](PointerEvent& event) {
                acted.emplace_back(focused_row->row_index(), focused_row->row_key());
                menu_request = event;
                return true;
            });

            rows->reverse();
            if (c.laid_out) {
                surface.relayout();
            }
            if (k.message == WM_CONTEXTMENU) {
                send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle()), -1);
            } else {
                send(k.message, k.key, 1);
            }
            const std::vector<std::pair<std::size_t, const void*>> expected{
                {c.moved_to, SyntheticTableAdapter::key_of(c.chosen)}};
            EXPECT_EQ(acted, expected);
            EXPECT_EQ(table->selected_row(), std::optional<std::size_t>(c.moved_to));
            EXPECT_EQ(focused(), focused_row);
            EXPECT_EQ(table->shown_row(c.moved_to), focused_row) << "the row did not come into view";
            EXPECT_TRUE(in_view(*table, focused_row));
            if (k.message == WM_CONTEXTMENU) {
                const ui::graphics::Rect bounds = focused_row->bounds_in_root();
                EXPECT_GE(menu_request.position.y, bounds.y) << "the menu opens away from the row";
                EXPECT_LE(menu_request.position.y, bounds.y + bounds.height) << "the menu opens away from the row";
            }
        }
    }
}

TEST_F(SurfaceTest, ATiltOrAShiftedNotchScrollsTheColumnsOfATableInAWindow) {
    auto rows = std::make_shared<vantrel::testing::SyntheticTableAdapter>(100, 30);
    auto made = std::make_unique<LazyTable>(static_cast<float>(client_height));
    LazyTable* const table = made.get();
    table->set_columns(vantrel::testing::SyntheticTableAdapter::columns());
    table->set_adapter(rows);
    surface.set_content(std::move(made));
    ASSERT_TRUE(surface.attach(handle(), ui::graphics::light_palette(ui::graphics::default_accent)));
    wheel.setting.characters = 5;
    const float step = 5 * 16;
    send(WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), on_screen(100, 100));
    EXPECT_EQ(table->geometry().horizontal_offset, step);
    send(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-WHEEL_DELTA)), on_screen(100, 100));
    EXPECT_EQ(table->geometry().horizontal_offset, 2 * step);
    send(WM_MOUSEHWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(100, 100));
    EXPECT_EQ(table->geometry().horizontal_offset, step);
}

// A table over a tree table, with a button on either side of them: the window's arrows move
// the focus to a button only from a view that has no use for them.
class LazyArrowKeysTest : public SurfaceTest {
protected:
    LazyArrowKeysTest() {
        auto page = std::make_unique<StackPanel>(Orientation::horizontal, 0.0f);
        left = page->add_child(sized(std::make_unique<Button>(0, L"Left"), 60, 200));
        auto middle = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        table = static_cast<LazyTable*>(middle->add_child(sized(std::make_unique<LazyTable>(90), 200, 90)));
        table->set_columns(vantrel::testing::SyntheticTableAdapter::columns());
        table->set_adapter(rows);
        tree = static_cast<LazyTreeTable*>(middle->add_child(sized(std::make_unique<LazyTreeTable>(110), 200, 110)));
        // Columns that fit beside the buttons, so that the rows lie between them.
        std::vector<TableColumn> narrow;
        for (std::uint64_t id = 1; id <= vantrel::testing::SyntheticTreeAdapter::column_count; ++id) {
            narrow.push_back(vantrel::testing::titled_column(id, L"Column", ColumnWidth::fixed(40)));
        }
        tree->set_columns(std::move(narrow));
        tree->set_adapter(nodes);
        page->add_child(std::move(middle));
        right = page->add_child(sized(std::make_unique<Button>(0, L"Right"), 60, 200));
        surface.set_content(std::move(page));
        if (!surface.attach(handle(), ui::graphics::light_palette(ui::graphics::default_accent))) {
            throw std::runtime_error("Cannot attach the surface");
        }
        hold_keys({});
    }

    static std::unique_ptr<View> sized(std::unique_ptr<View> view, float width, float height) {
        layout::LayoutParams params;
        params.fixed_width = width;
        params.fixed_height = height;
        view->set_layout_params(params);
        return view;
    }

    std::shared_ptr<vantrel::testing::SyntheticTableAdapter> rows =
        std::make_shared<vantrel::testing::SyntheticTableAdapter>(20, 30);
    // Five top-level nodes of two children each, which are leaves.
    std::shared_ptr<vantrel::testing::SyntheticTreeAdapter> nodes =
        std::make_shared<vantrel::testing::SyntheticTreeAdapter>(vantrel::testing::SyntheticTreeAdapter::Shape{5, 2, 2},
                                                                 30);
    View* left = nullptr;  // the views owned by the surface
    View* right = nullptr;
    LazyTable* table = nullptr;
    LazyTreeTable* tree = nullptr;
};

TEST_F(LazyArrowKeysTest, AnArrowTheFocusedRowOrTreeItemDoesNotUseLeavesTheFocusOnIt) {
    LazyTreeView& tree_view = *tree->tree_view();
    const std::uint64_t expanded = nodes->child_id(0, 0);
    const std::uint64_t collapsed = nodes->child_id(0, 1);
    const std::uint64_t leaf = nodes->child_id(expanded, 0);
    nodes->reveal_children(expanded);
    tree_view.set_expanded(expanded, true);
    surface.relayout();
    const struct {
        const char* name;
        std::function<View*()> view;
        UINT key;
    } cases[] = {
        {"Right on a leaf", [&] { return tree_view.shown_item(leaf); }, VK_RIGHT},
        {"Left on a leaf", [&] { return tree_view.shown_item(leaf); }, VK_LEFT},
        {"Right on an expanded item", [&] { return tree_view.shown_item(expanded); }, VK_RIGHT},
        {"Left on a collapsed top-level item", [&] { return tree_view.shown_item(collapsed); }, VK_LEFT},
        {"Right on a table row", [&] { return table->shown_row(1); }, VK_RIGHT},
        {"Left on a table row", [&] { return table->shown_row(1); }, VK_LEFT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View* const view = c.view();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->request_focus(FocusOrigin::keyboard));
        send(WM_KEYDOWN, c.key, 1);
        EXPECT_EQ(focused(), view);
        EXPECT_TRUE(tree_view.is_expanded(expanded));
        EXPECT_FALSE(tree_view.is_expanded(collapsed));
    }

    // The arrows an item uses still flip it, and the focus stays there too.
    View* const item = tree_view.shown_item(collapsed);
    ASSERT_TRUE(item->request_focus(FocusOrigin::keyboard));
    send(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_TRUE(tree_view.is_expanded(collapsed));
    EXPECT_EQ(focused(), item);
    send(WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_FALSE(tree_view.is_expanded(collapsed));
    EXPECT_EQ(focused(), item);
    // Outside the rows the arrows move the focus as before.
    ASSERT_TRUE(left->request_focus(FocusOrigin::keyboard));
    send(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_NE(focused(), left);
}

}  // namespace
}  // namespace win32_ui::modern
