// The hosts at 150 % in a prefix whose windows and monitors have 144 DPI: the hosted
// controls' font and item heights, and the popup's rounded corners.
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "support/platform/test_window.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/popup_window.h"
#include "win32_ui/platform/surface.h"
#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/platform/win32_combo_box.h"
#include "win32_ui/platform/win32_edit.h"

namespace win32_ui::modern {
namespace {

const ui::graphics::Palette& light() {
    static const ui::graphics::Palette palette = ui::graphics::light_palette(ui::graphics::default_accent);
    return palette;
}

class HighDpiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GetDpiForWindow(window.handle()), 144u) << "the prefix is not at 144 DPI"; }
    void TearDown() override {
        EXPECT_EQ(platform::swallowed_exception_count(), swallowed_before)
            << "a window procedure swallowed an exception";
    }

    const std::uint64_t swallowed_before = platform::swallowed_exception_count();
    vantrel::testing::TestWindow window{480, 300};
};

TEST_F(HighDpiTest, HostedControlsTakeA10PointFontAndItemHeightsForTheDpi) {
    Surface surface;
    auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
    auto* const edit = static_cast<Win32Edit*>(page->add_child(std::make_unique<Win32Edit>(7, L"text", false)));
    auto* const combo = static_cast<Win32ComboBox*>(page->add_child(std::make_unique<Win32ComboBox>(8)));
    combo->set_items({L"All", L"Foreground"});
    surface.set_content(std::move(page));
    ASSERT_TRUE(surface.attach(window.handle(), light()));

    LOGFONTW font{};
    ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(edit->window(), WM_GETFONT, 0, 0)), sizeof(font), &font),
              0);
    EXPECT_EQ(font.lfHeight, -20);  // 10 points at 144 DPI
    // The 32-DIP field is set to 48 pixels less px(3) = 5 (Wine answers 2 pixels more than it
    // was given); the 34-DIP list items are px(34) = 51.
    const LRESULT field = SendMessageW(combo->window(), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    EXPECT_TRUE(field == 43 || field == 45) << field;
    EXPECT_EQ(SendMessageW(combo->window(), CB_GETITEMHEIGHT, 0, 0), 51);
}

TEST_F(HighDpiTest, PopupCornersAreRoundedWithA30PixelEllipse) {
    PopupWindow popup;
    ASSERT_TRUE(popup.show(window.handle(), RECT{100, 100, 101, 101},
                           std::make_unique<StackPanel>(Orientation::vertical, 0.0f), {100, 60}, light(), 1, false,
                           false));
    RECT placed{};
    GetWindowRect(popup.window(), &placed);
    EXPECT_EQ(placed.left, 100);
    EXPECT_EQ(placed.top, 107);  // 6 pixels below the anchor
    EXPECT_EQ(placed.right - placed.left, 150);
    EXPECT_EQ(placed.bottom - placed.top, 90);

    const vantrel::UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(GetWindowRgn(popup.window(), region.get()), ERROR);
    EXPECT_FALSE(PtInRegion(region.get(), 4, 4));  // inside a 20-pixel corner, outside a 30-pixel one
    EXPECT_TRUE(PtInRegion(region.get(), 8, 8));
    EXPECT_TRUE(PtInRegion(region.get(), 75, 0));
    popup.close();
    EXPECT_FALSE(popup.is_visible());
}

}  // namespace
}  // namespace win32_ui::modern
