// The window host on a real window: the DWM attributes it sets and in which order, the class
// background of the theme, and a DPI change that moves the window before the surface lays out
// at the new DPI.
#include <windows.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compat/win32_compat.h"
#include "support/platform/test_window.h"
#include "win32_ui/modern/view.h"
#include "win32_ui/platform/window_attributes.h"
#include "win32_ui/platform/window_host.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::Palette;
using ui::graphics::PaletteColor;

// Records each attribute call and answers the failures it was told to.
class RecordingDwm final : public platform::DwmApi {
public:
    struct Call {
        DWORD attribute;
        DWORD value;
        friend bool operator==(const Call&, const Call&) = default;
    };

    HRESULT set_attribute(HWND, DWORD attribute, DWORD value) override {
        calls.push_back({attribute, value});
        return refuse_all || attribute == refused ? E_INVALIDARG : S_OK;
    }
    HRESULT flush() override {
        ++flushes;
        return S_OK;
    }

    std::vector<Call> calls;
    int flushes = 0;
    DWORD refused = 0;  // the one attribute refused; 0: none
    bool refuse_all = false;
};

const Palette& dark() {
    static const Palette palette = ui::graphics::dark_palette(ui::graphics::default_accent);
    return palette;
}

TEST(WindowAttributesTest, SetsDarkModeThenCaptionTextBorderAndCorners) {
    const vantrel::testing::TestWindow window(100, 100);
    RecordingDwm dwm;
    EXPECT_TRUE(platform::apply_window_attributes(window.handle(), dark(), true, dwm));
    const std::vector<RecordingDwm::Call> expected{
        {DWMWA_USE_IMMERSIVE_DARK_MODE, TRUE},
        {DWMWA_CAPTION_COLOR, dark().color(PaletteColor::window)},
        {DWMWA_TEXT_COLOR, dark().color(PaletteColor::text)},
        {DWMWA_BORDER_COLOR, dark().color(PaletteColor::border)},
        {DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_ROUND},
    };
    EXPECT_EQ(dwm.calls, expected);
    EXPECT_EQ(dwm.flushes, 1);
}

TEST(WindowAttributesTest, FallsBackToTheOlderDarkModeAttributeWhenTheCurrentOneIsRefused) {
    const vantrel::testing::TestWindow window(100, 100);
    RecordingDwm dwm;
    dwm.refused = DWMWA_USE_IMMERSIVE_DARK_MODE;
    EXPECT_TRUE(platform::apply_window_attributes(window.handle(), dark(), false, dwm));
    ASSERT_GE(dwm.calls.size(), 3u);
    EXPECT_EQ(dwm.calls[1], (RecordingDwm::Call{DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, TRUE}));
    EXPECT_EQ(dwm.calls[2].attribute, DWMWA_CAPTION_COLOR);
    EXPECT_EQ(dwm.flushes, 0);  // no reframe asked for
}

TEST(WindowAttributesTest, ASystemRefusingEveryAttributeGetsNoReframe) {
    const vantrel::testing::TestWindow window(100, 100);
    RecordingDwm dwm;
    dwm.refuse_all = true;
    EXPECT_FALSE(platform::apply_window_attributes(window.handle(), dark(), true, dwm));
    EXPECT_EQ(dwm.calls.size(), 6u);
    EXPECT_EQ(dwm.flushes, 0);
    EXPECT_FALSE(platform::apply_window_attributes(nullptr, dark(), true, dwm));
}

// The colour of the solid brush the window's class fills its windows with; none without one.
std::optional<COLORREF> class_background(HWND window) {
    const auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
    LOGBRUSH described{};
    if (brush == nullptr || GetObjectW(brush, sizeof(described), &described) != sizeof(described) ||
        described.lbStyle != BS_SOLID) {
        return std::nullopt;
    }
    return described.lbColor;
}

// Where the system fills a window before its views are drawn (on Windows, the pixels a resize
// uncovers), the window's class gives the theme's window colour, also after the theme changed.
TEST(WindowHostTest, TheWindowClassFillsWithTheThemesWindowColour) {
    const vantrel::testing::TestWindow window(320, 200);
    WindowHost host;
    RecordingDwm dwm;
    host.set_dwm_api(&dwm);
    ASSERT_TRUE(host.attach_themed(window.handle(), ui::graphics::ThemeMode::dark, ui::graphics::default_accent));
    EXPECT_EQ(class_background(window.handle()), std::optional(dark().color(PaletteColor::window)));
    ASSERT_TRUE(host.set_theme_mode(ui::graphics::ThemeMode::light));
    EXPECT_EQ(class_background(window.handle()),
              std::optional(ui::graphics::light_palette(ui::graphics::default_accent).color(PaletteColor::window)));
}

// Notes the surface's DPI and the width it was arranged at, at every layout pass.
class ArrangeProbe final : public View {
public:
    ArrangeProbe(const Surface& surface, std::vector<std::pair<std::uint32_t, float>>& seen)
        : surface_(surface), seen_(seen) {}

protected:
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override {
        seen_.emplace_back(surface_.dpi(), content.width);
        View::arrange_override(content, context);
    }

private:
    const Surface& surface_;
    std::vector<std::pair<std::uint32_t, float>>& seen_;
};

TEST(WindowHostTest, ADpiChangeMovesTheWindowBeforeTheSurfaceLaysOutAtTheNewDpi) {
    const vantrel::testing::TestWindow window(320, 200);
    WindowHost host;
    RecordingDwm dwm;
    host.set_dwm_api(&dwm);
    std::vector<std::pair<std::uint32_t, float>> seen;
    ASSERT_TRUE(host.attach(window.handle(), ui::graphics::light_palette(ui::graphics::default_accent)));
    EXPECT_FALSE(dwm.calls.empty());
    host.set_content(std::make_unique<ArrangeProbe>(host.surface(), seen));
    seen.clear();

    RECT suggested{10, 20, 10 + 480, 20 + 300};
    SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT placed{};
    GetWindowRect(window.handle(), &placed);
    EXPECT_EQ(placed.left, 10);
    EXPECT_EQ(placed.top, 20);
    EXPECT_EQ(placed.right - placed.left, 480);
    EXPECT_EQ(placed.bottom - placed.top, 300);
    EXPECT_EQ(host.surface().dpi(), 144u);
    ASSERT_FALSE(seen.empty());
    for (const auto& [dpi, width] : seen) {
        if (dpi == 144) {
            EXPECT_FLOAT_EQ(width, 320);  // 480 pixels at 144 DPI: never the old size
        }
    }
}

}  // namespace
}  // namespace win32_ui::modern
