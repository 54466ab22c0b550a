// The hosted edit and combo box in a real surface window: the events their notifications
// raise, the keys they keep and Tab leaving them, the keyboard focus coming back to them, their
// tooltips, and the child hidden with its container and clipped, hidden and given its own
// region back as the content scrolls under the pinned view.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <commctrl.h>

#include "base/unique_handle.h"
#include "win32_ui/layout/grid_track.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/platform/surface_fixture.h"
#include "win32_ui/platform/win32_combo_box.h"
#include "win32_ui/platform/win32_edit.h"
#include "win32_ui/platform/window_activation.h"

namespace win32_ui::modern {
namespace {

using layout::GridTrack;
using testing::SurfaceTest;
using vantrel::testing::pump_messages;

// No modifier held: the surface reads the keyboard state with each key.
void release_keys() {
    const BYTE state[256]{};
    SetKeyboardState(const_cast<BYTE*>(state));
}

// Where the edit's caret is (the start of its selection).
DWORD caret_of(HWND edit) {
    DWORD start = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    return start;
}

bool list_open(HWND combo) {
    return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
}

void press(HWND child, UINT virtual_key) {
    SendMessageW(child, WM_KEYDOWN, virtual_key, 1);
    SendMessageW(child, WM_KEYUP, virtual_key, 0xC0000001);
}

const ui::graphics::Palette& light() {
    static const ui::graphics::Palette palette = ui::graphics::light_palette(ui::graphics::default_accent);
    return palette;
}

class NativeControlsTest : public SurfaceTest {
protected:
    // A vertical page the test fills, as the surface's content.
    StackPanel& page() {
        if (surface.content() == nullptr) {
            surface.set_content(std::make_unique<StackPanel>(Orientation::vertical, 0.0f));
        }
        return static_cast<StackPanel&>(*surface.content());
    }
    template <typename T>
    T* add(std::unique_ptr<T> view) {
        return static_cast<T*>(page().add_child(std::move(view)));
    }
    // A control in the middle of a 3 × 3 grid with a button on each of its four sides, so that
    // every arrow has somewhere the focus could go.
    template <typename T>
    T* surround(std::unique_ptr<T> control) {
        auto grid = std::make_unique<GridPanel>(std::vector(3, GridTrack::fixed(100)),
                                                std::vector(3, GridTrack::fixed(40)), 0.0f, 0.0f);
        for (const GridCell cell : {GridCell{1, 0}, GridCell{0, 1}, GridCell{2, 1}, GridCell{1, 2}}) {
            grid->add_child(std::make_unique<Button>(0, L"around"), cell);
        }
        T* const middle = static_cast<T*>(grid->add_child(std::move(control), GridCell{1, 1}));
        surface.set_content(std::move(grid));
        return middle;
    }
    View* add_spacer(float height) {
        auto spacer = std::make_unique<vantrel::testing::ProbeView>("spacer", journal);
        layout::LayoutParams params;
        params.fixed_height = height;
        spacer->set_layout_params(params);
        return page().add_child(std::move(spacer));
    }
    void wheel(int notches) {
        send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-notches * WHEEL_DELTA)), on_screen(5, 150));
    }
    // The child's window region as a box; none when it has no region.
    static std::optional<ui::graphics::PixelRect> region_box(HWND child) {
        const vantrel::UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
        if (GetWindowRgn(child, region.get()) == ERROR) {
            return std::nullopt;
        }
        RECT box{};
        GetRgnBox(region.get(), &box);
        return ui::graphics::PixelRect{box.left, box.top, box.right, box.bottom};
    }
};

TEST_F(NativeControlsTest, TypingRaisesOneTextChangedEventPerChangeWithTheWholeText) {
    auto* const edit = add(std::make_unique<Win32Edit>(7, L"", false));
    std::vector<std::wstring> texts;
    edit->on_text_changed([&texts](std::wstring_view text) { texts.emplace_back(text); });
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = edit->window();
    ASSERT_NE(child, nullptr);

    for (const wchar_t typed : std::wstring(L"ab")) {
        SendMessageW(child, WM_CHAR, typed, 1);
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"a", L"ab"}));
    EXPECT_EQ(edit->text(), L"ab");
}

TEST_F(NativeControlsTest, OnlyTheUsersChoiceRaisesASelectionEvent) {
    auto* const combo = add(std::make_unique<Win32ComboBox>(8));
    std::vector<int> chosen;
    combo->on_selection_changed([&chosen](int index) { chosen.push_back(index); });
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = combo->window();
    ASSERT_NE(child, nullptr);

    combo->set_items({L"All", L"Foreground", L"Background"});
    EXPECT_TRUE(combo->select(1));
    EXPECT_FALSE(combo->select(3));
    combo->set_items({L"All", L"Foreground"});
    EXPECT_EQ(combo->selection(), -1);
    EXPECT_TRUE(chosen.empty());

    // The user's choice: the list moves the selection, then tells its parent.
    SendMessageW(child, CB_SETCURSEL, 1, 0);
    send(WM_COMMAND, MAKEWPARAM(8, CBN_SELCHANGE), reinterpret_cast<LPARAM>(child));
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(combo->selected_text(), L"Foreground");
}

TEST_F(NativeControlsTest, TabInTheEditMovesTheFocusToTheNextControl) {
    auto* const first = add(std::make_unique<Win32Edit>(7, L"first", false));
    auto* const second = add(std::make_unique<Win32Edit>(8, L"second", false));
    ASSERT_TRUE(surface.attach(handle(), light()));
    SetFocus(first->window());
    ASSERT_EQ(focused(), first);

    SendMessageW(first->window(), WM_KEYDOWN, VK_TAB, 1);
    EXPECT_EQ(focused(), second);
    EXPECT_EQ(GetFocus(), second->window());
    EXPECT_EQ(first->text(), L"first");  // the key never reached the edit
}

TEST_F(NativeControlsTest, AChildUnderThePinnedViewIsClippedThenHiddenThenGivenItsRegionBack) {
    View* const pinned = add_spacer(40);
    add_spacer(32);
    auto* const edit = add(std::make_unique<Win32Edit>(7, L"text", false));  // 72 .. 104
    add_spacer(400);
    surface.set_pinned_view(pinned);
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = edit->window();
    ASSERT_TRUE(IsWindowVisible(child));
    ASSERT_FALSE(region_box(child));
    SetWindowRgn(child, CreateRectRgn(0, 0, 50, 32), FALSE);  // a region of its own

    wheel(1);  // the edit at 24 .. 56, its top 16 pixels under the pinned view
    ASSERT_EQ(surface.scroll_offset(), 48);
    RECT placed{};
    GetWindowRect(child, &placed);
    EXPECT_EQ(placed.bottom - placed.top, 32);  // full size
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(region_box(child), (ui::graphics::PixelRect{0, 16, 50, 32}));  // its own region, intersected

    wheel(1);  // at -24 .. 8: wholly under it
    EXPECT_FALSE(IsWindowVisible(child));

    wheel(-2);
    ASSERT_EQ(surface.scroll_offset(), 0);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(region_box(child), (ui::graphics::PixelRect{0, 0, 50, 32}));
}

TEST_F(NativeControlsTest, ADisabledViewDisablesItsChildWithoutANewWindow) {
    auto* const combo = add(std::make_unique<Win32ComboBox>(8));
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = combo->window();
    ASSERT_TRUE(IsWindowEnabled(child));

    combo->set_enabled(false);
    pump_messages();
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_EQ(combo->window(), child);
}

TEST_F(NativeControlsTest, ArrowsInAnEditMoveItsCaretAndNeverTheFocus) {
    release_keys();
    auto* const edit = surround(std::make_unique<Win32Edit>(7, L"query", false));
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = edit->window();
    SetFocus(child);
    ASSERT_EQ(focused(), edit);
    SendMessageW(child, EM_SETSEL, 5, 5);

    for (const UINT key : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_HOME, VK_END, VK_PRIOR, VK_NEXT}) {
        SCOPED_TRACE(key);
        press(child, key);
        EXPECT_EQ(focused(), edit);
        EXPECT_EQ(GetFocus(), child);
    }
    press(child, VK_HOME);
    press(child, VK_RIGHT);
    EXPECT_EQ(caret_of(child), 1u);  // the edit had every arrow
    press(child, VK_TAB);
    EXPECT_NE(focused(), edit) << "Tab still leaves the edit";
}

TEST_F(NativeControlsTest, DownOnAClosedComboChangesItsChoiceAndKeepsTheFocus) {
    release_keys();
    auto* const combo = surround(std::make_unique<Win32ComboBox>(8));
    combo->set_items({L"All", L"Foreground", L"Background"});
    combo->select(0);
    std::vector<int> chosen;
    combo->on_selection_changed([&chosen](int index) { chosen.push_back(index); });
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = combo->window();
    SetFocus(child);
    ASSERT_EQ(focused(), combo);

    press(child, VK_DOWN);
    EXPECT_EQ(focused(), combo);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_EQ(combo->selection(), 1);
    EXPECT_EQ(chosen, std::vector<int>{1});
}

// With its list open a combo box keeps every key but Tab: nothing routes them, so a handler
// that closes the dialog on Escape never sees the Escape that closes the list.
TEST_F(NativeControlsTest, EscapeWithTheListOpenClosesTheListOnly) {
    release_keys();
    auto* const combo = surround(std::make_unique<Win32ComboBox>(8));
    combo->set_items({L"All", L"Foreground", L"Background"});
    combo->select(0);
    int escapes = 0;
    surface.content()->add_key_handler([&escapes](KeyEvent& event) {
        if (event.kind == KeyEventKind::key_down && event.key == Key::escape) {
            ++escapes;
            event.handled = true;
        }
    });
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = combo->window();
    SetFocus(child);
    SendMessageW(child, CB_SHOWDROPDOWN, TRUE, 0);
    ASSERT_TRUE(list_open(child));

    press(child, VK_DOWN);
    EXPECT_EQ(focused(), combo);
    press(child, VK_ESCAPE);
    EXPECT_FALSE(list_open(child)) << "the list is still open";
    EXPECT_EQ(escapes, 0);
    EXPECT_EQ(focused(), combo);

    press(child, VK_ESCAPE);  // closed: the page's handler has it
    EXPECT_EQ(escapes, 1);

    SendMessageW(child, CB_SHOWDROPDOWN, TRUE, 0);
    press(child, VK_TAB);
    EXPECT_NE(focused(), combo);
    EXPECT_FALSE(list_open(child)) << "leaving the combo box closes its list";
}

// Back from another window (Alt+Tab, a message box, a menu), the typing goes on in the edit
// that has the focus.
TEST_F(NativeControlsTest, TheKeyboardComesBackToTheFocusedEditWithTheWindow) {
    release_keys();
    add(std::make_unique<Button>(0, L"before"));
    auto* const edit = add(std::make_unique<Win32Edit>(7, L"", false));
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = edit->window();
    SetFocus(child);
    ASSERT_EQ(focused(), edit);

    vantrel::testing::TestWindow other(100, 100, L"Another program");
    SetActiveWindow(other.handle());
    ASSERT_EQ(GetFocus(), other.handle());
    SetActiveWindow(handle());  // its default handling gives the window itself the focus
    EXPECT_EQ(GetFocus(), child);

    SetFocus(handle());  // a menu or a box that closes hands the focus back to its owner
    EXPECT_EQ(GetFocus(), child);
    SendMessageW(GetFocus(), WM_CHAR, 'x', 1);
    EXPECT_EQ(edit->text(), L"x");
    EXPECT_EQ(focused(), edit);
}

TEST_F(NativeControlsTest, AClickThatFocusesNoViewLeavesTheKeyboardInTheEdit) {
    release_keys();
    auto* const edit = add(std::make_unique<Win32Edit>(7, L"", false));
    add_spacer(100);
    auto* const button = add(std::make_unique<Button>(0, L"after"));
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = edit->window();
    SetFocus(child);

    send(WM_LBUTTONDOWN, MK_LBUTTON, at(50, 80));  // on the spacer
    send(WM_LBUTTONUP, 0, at(50, 80));
    EXPECT_EQ(focused(), edit);
    EXPECT_EQ(GetFocus(), child);

    const ui::graphics::Rect box = button->bounds_in_root();
    const LPARAM on_button = at(static_cast<int>(box.x + 10), static_cast<int>(box.y + 10));
    send(WM_LBUTTONDOWN, MK_LBUTTON, on_button);
    send(WM_LBUTTONUP, 0, on_button);
    EXPECT_EQ(focused(), button);
    EXPECT_EQ(GetFocus(), handle());
}

// SetFocus activates the window it focuses: a window the user is not in (a page refreshing
// behind the one being typed in) keeps its focus change to itself until it is activated.
TEST_F(NativeControlsTest, AFocusChangeInAnInactiveWindowWaitsForItsActivation) {
    release_keys();
    auto* const button = add(std::make_unique<Button>(0, L"before"));
    auto* const edit = add(std::make_unique<Win32Edit>(7, L"", false));
    ASSERT_TRUE(surface.attach(handle(), light()));
    vantrel::testing::TestWindow other(100, 100, L"The window typed in");
    SetActiveWindow(other.handle());
    ASSERT_EQ(GetActiveWindow(), other.handle());

    ASSERT_TRUE(edit->request_focus(FocusOrigin::programmatic));
    EXPECT_EQ(focused(), edit);
    EXPECT_EQ(GetActiveWindow(), other.handle()) << "the background window took the activation";
    EXPECT_EQ(GetFocus(), other.handle());
    SetActiveWindow(handle());
    EXPECT_EQ(GetFocus(), edit->window()) << "the recorded focus applies on activation";

    // The surface asks its activation seam, whatever the system says.
    struct Inactive final : platform::WindowActivation {
        bool is_active(HWND) override { return false; }
    } inactive;
    surface.set_window_activation(&inactive);
    ASSERT_TRUE(button->request_focus(FocusOrigin::keyboard));
    EXPECT_EQ(GetFocus(), edit->window());
    surface.set_window_activation(nullptr);
    ASSERT_TRUE(edit->request_focus(FocusOrigin::keyboard));
    ASSERT_TRUE(button->request_focus(FocusOrigin::keyboard));
    EXPECT_EQ(GetFocus(), handle());
}

// As a Windows menu bar: F10 or Alt alone from the edit move the keyboard to the bar, and
// Escape or Alt again give it back to the edit; the window never enters the system's menu mode.
TEST_F(NativeControlsTest, F10OrAltAloneTakeTheKeyboardFromTheEditToTheMenuBarAndBack) {
    release_keys();
    auto menus = std::make_unique<MenuBar>(4.0f);
    Button& file = menus->add_menu(100, L"File", 70);
    add(std::move(menus));
    auto* const edit = add(std::make_unique<Win32Edit>(7, L"", false));
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND child = edit->window();
    SetFocus(child);
    ASSERT_EQ(focused(), edit);
    window.clear_received();

    const LPARAM alt_down = 0x20000001 | (static_cast<LPARAM>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC)) << 16);
    const LPARAM alt_up = alt_down | static_cast<LPARAM>(0xC0000000);
    const struct {
        const char* name;
        std::function<void(HWND)> enter;
        std::function<void(HWND)> leave;
    } cases[] = {
        {"F10, Escape", [](HWND target) { SendMessageW(target, WM_SYSKEYDOWN, VK_F10, 1); },
         [](HWND target) { press(target, VK_ESCAPE); }},
        {"Alt, Alt",
         [&](HWND target) {
             SendMessageW(target, WM_SYSKEYDOWN, VK_MENU, alt_down);
             SendMessageW(target, WM_SYSKEYUP, VK_MENU, alt_up);
         },
         [&](HWND target) {
             SendMessageW(target, WM_SYSKEYDOWN, VK_MENU, alt_down);
             SendMessageW(target, WM_SYSKEYUP, VK_MENU, alt_up);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter(child);
        EXPECT_EQ(focused(), &file);
        EXPECT_EQ(GetFocus(), handle());
        c.leave(handle());
        EXPECT_EQ(focused(), edit);
        EXPECT_EQ(GetFocus(), child);
    }
    EXPECT_EQ(window.count(WM_SYSCOMMAND), 0);
    EXPECT_EQ(edit->text(), L"");
}

TEST_F(NativeControlsTest, AChildInAHiddenOrCollapsedContainerIsHidden) {
    for (const layout::Visibility visibility : {layout::Visibility::hidden, layout::Visibility::collapsed}) {
        SCOPED_TRACE(static_cast<int>(visibility));
        auto container = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
        auto* const edit =
            static_cast<Win32Edit*>(container->add_child(std::make_unique<Win32Edit>(7, L"text", false)));
        layout::LayoutParams params;
        params.fixed_width = 480;
        params.visibility = visibility;
        container->set_layout_params(params);
        StackPanel* const holder = add(std::move(container));
        ASSERT_TRUE(surface.attach(handle(), light()));
        const HWND child = edit->window();
        ASSERT_NE(child, nullptr);
        EXPECT_FALSE(IsWindowVisible(child));

        params.visibility = layout::Visibility::visible;
        holder->set_layout_params(params);
        surface.relayout();
        EXPECT_TRUE(IsWindowVisible(child));
        EXPECT_EQ(edit->window(), child);
        surface.set_content(nullptr);
    }
}

// The mouse over a hosted control moves over its own window, never over the surface's: its
// tooltip is a tool of that window.
TEST_F(NativeControlsTest, AComboShowsItsTooltipOverItsOwnWindow) {
    auto* const combo = add(std::make_unique<Win32ComboBox>(8));
    combo->set_tooltip(L"Filter by activity type");
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND tooltips = surface.tooltip_window();
    ASSERT_NE(tooltips, nullptr);

    TOOLINFOW info{};
    info.cbSize = 64;  // version 2, as the surface registers its tools
    info.hwnd = handle();
    info.uId = reinterpret_cast<UINT_PTR>(combo->window());
    ASSERT_TRUE(SendMessageW(tooltips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_NE(info.uFlags & TTF_IDISHWND, 0u);
    wchar_t text[1024]{};
    info.lpszText = text;
    SendMessageW(tooltips, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::wstring(text), L"Filter by activity type");

    combo->set_tooltip(L"");
    surface.relayout();
    EXPECT_EQ(surface.tooltip_window(), nullptr);
}

}  // namespace
}  // namespace win32_ui::modern
