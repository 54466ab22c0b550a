// The hosted edit and combo box in a real surface window: the events their notifications
// raise, Tab leaving the edit, and the child clipped, hidden and given its own region back as
// the content scrolls under the pinned view.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_handle.h"
#include "win32_ui/platform/surface_fixture.h"
#include "win32_ui/platform/win32_combo_box.h"
#include "win32_ui/platform/win32_edit.h"

namespace win32_ui::modern {
namespace {

using testing::SurfaceTest;
using vantrel::testing::pump_messages;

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

}  // namespace
}  // namespace win32_ui::modern
