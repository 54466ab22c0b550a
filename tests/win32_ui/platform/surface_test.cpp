// The surface bound to a real window: attaching and detaching, the messages it answers itself
// and those it leaves to the window, zoom and locale settings, the accessibility host's calls
// and text measurement in the surface fonts.
#include "win32_ui/platform/surface.h"

#include <algorithm>
#include <limits>

#include "win32_ui/platform/native_host.h"
#include "win32_ui/platform/surface_fixture.h"
#include "win32_ui/platform/surface_fonts.h"

namespace win32_ui::modern {
namespace {

using testing::SurfaceTest;
using ui::graphics::Rect;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

const ui::graphics::Palette& light() {
    static const ui::graphics::Palette palette = ui::graphics::light_palette(ui::graphics::default_accent);
    return palette;
}

std::ptrdiff_t refreshes(const std::vector<std::string>& calls) {
    return std::count(calls.begin(), calls.end(), "refresh");
}

TEST_F(SurfaceTest, AttachLaysTheContentOutForTheClientAndDetachUnbinds) {
    const std::vector<View*> rows = set_rows(3, 40);
    EXPECT_EQ(rows[0]->bounds(), Rect{});  // detached: nothing laid out yet

    ASSERT_TRUE(surface.attach(handle(), light()));
    EXPECT_EQ(surface.window(), handle());
    EXPECT_EQ(surface.dpi(), 96u);
    EXPECT_EQ(rows[2]->bounds(), (Rect{0, 80, client_width, 40}));
    EXPECT_EQ(surface.content_height(), client_height);  // short content fills the viewport
    EXPECT_FALSE(root().needs_layout());

    surface.detach();
    EXPECT_EQ(surface.window(), nullptr);
    window.clear_received();
    EXPECT_EQ(send(WM_GETDLGCODE), 0);  // the window's own answer again
    EXPECT_EQ(window.count(WM_GETDLGCODE), 1);
    EXPECT_TRUE(surface.attach(handle(), light()));
}

TEST_F(SurfaceTest, AttachRefusesWhatIsNotAWindow) {
    HWND gone = nullptr;
    {
        const vantrel::testing::TestWindow other(10, 10);
        gone = other.handle();
    }
    ASSERT_TRUE(surface.attach(handle(), light()));
    for (HWND refused : {static_cast<HWND>(nullptr), gone}) {
        EXPECT_FALSE(surface.attach(refused, light()));
        EXPECT_EQ(surface.window(), nullptr);
    }
}

// The dialog code lets a dialog manager hand Tab, the arrows and characters to the surface;
// erasing is left to the frame; foreign timers and size, DPI and setting changes still reach
// the window's own procedure.
TEST_F(SurfaceTest, AnswersDialogCodeAndErasureAndLeavesTheRestToTheWindow) {
    set_rows(3, 40);
    ASSERT_TRUE(surface.attach(handle(), light()));
    window.clear_received();

    EXPECT_EQ(send(WM_GETDLGCODE), 0x83);
    EXPECT_EQ(send(WM_ERASEBKGND), 1);
    send(WM_TIMER, 12345);
    send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_width, client_height));
    send(WM_SETTINGCHANGE);
    RECT suggested{0, 0, client_width, client_height};
    send(WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));

    EXPECT_EQ(window.count(WM_GETDLGCODE), 0);
    EXPECT_EQ(window.count(WM_ERASEBKGND), 0);
    for (const UINT passed : {WM_TIMER, WM_SIZE, WM_SETTINGCHANGE, WM_DPICHANGED}) {
        EXPECT_EQ(window.count(passed), 1) << passed;
    }
}

TEST_F(SurfaceTest, TheWindowsDestructionLeavesTheSurfaceDetached) {
    set_rows(2, 40);
    {
        const vantrel::testing::TestWindow short_lived(100, 100);
        ASSERT_TRUE(surface.attach(short_lived.handle(), light()));
    }
    EXPECT_EQ(surface.window(), nullptr);
    surface.detach();  // nothing left to undo
    EXPECT_EQ(surface.window(), nullptr);
    ASSERT_TRUE(surface.attach(handle(), light()));
    EXPECT_EQ(surface.content()->bounds().width, client_width);
}

TEST_F(SurfaceTest, ScaleIsNormalisedAndChangesBelowOneTenThousandthRunNoLayoutPass) {
    record_accessibility();
    std::vector<std::string>& calls = accessibility_calls;
    set_rows(2, 40);
    ASSERT_TRUE(surface.attach(handle(), light()));
    struct Case {
        float asked;
        float stored;
        bool lays_out;
    };
    const Case cases[] = {{5, 2, true}, {nan, 1, true}, {1.00005f, 1, false}, {0.1f, 0.5f, true}, {0.5f, 0.5f, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.asked);
        const std::ptrdiff_t before = refreshes(calls);
        surface.set_scale(test.asked);
        EXPECT_EQ(surface.scale(), test.stored);
        EXPECT_EQ(refreshes(calls) > before, test.lays_out);
    }
    EXPECT_EQ(surface.content()->bounds().width, client_width * 2.0f);  // 0.5: twice as many DIPs
}

TEST_F(SurfaceTest, OnlyADifferentLocaleRunsALayoutPass) {
    record_accessibility();
    std::vector<std::string>& calls = accessibility_calls;
    set_rows(2, 40);
    ASSERT_TRUE(surface.attach(handle(), light()));
    EXPECT_EQ(surface.localization().locale(), L"zh-CN");

    std::ptrdiff_t before = refreshes(calls);
    surface.set_locale(L"zh-CN");
    EXPECT_EQ(refreshes(calls), before);
    surface.set_locale(L"en-US");
    EXPECT_EQ(refreshes(calls), before + 1);
    EXPECT_EQ(surface.localization().locale(), L"en-US");

    before = refreshes(calls);
    surface.set_localization(LocalizationContext(L"ar-EG"));
    EXPECT_EQ(refreshes(calls), before + 1);
    EXPECT_TRUE(surface.localization().has_formatter());
    EXPECT_TRUE(surface.localization().is_right_to_left());
}

TEST_F(SurfaceTest, ForwardedKeysRunThroughTheSurfacesKeyHandling) {
    const std::vector<View*> rows = set_rows(2, 40);
    ASSERT_TRUE(surface.attach(handle(), light()));
    EXPECT_EQ(send(platform::forwarded_key_message, 0, 0), 0);
    EXPECT_TRUE(journal.entries().empty());

    platform::ForwardedKey tab{WM_KEYDOWN, VK_TAB, 1, false};
    EXPECT_EQ(send(platform::forwarded_key_message, 0, reinterpret_cast<LPARAM>(&tab)), 1);
    EXPECT_TRUE(tab.handled);
    EXPECT_EQ(focused(), rows[0]);
    EXPECT_TRUE(root().focus_manager().focus_visible());
}

// Attached after the window is subclassed, told the metrics, refreshed once per layout pass
// however many changes it held, and detached with the window.
TEST_F(SurfaceTest, CallsTheAccessibilityHostInTheBindingOrder) {
    record_accessibility();
    std::vector<std::string>& calls = accessibility_calls;
    const std::vector<View*> rows = set_rows(3, 40);
    ASSERT_TRUE(surface.attach(handle(), light()));
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "detach");  // attaching detaches first
    EXPECT_EQ(calls[1], "attach");
    EXPECT_EQ(calls[2], "metrics 96 100 0");
    EXPECT_EQ(refreshes(calls), 1);

    calls.clear();
    rows[0]->invalidate_layout();  // the next layout pass sends what changes meanwhile
    rows[0]->set_accessible_name(L"first");
    rows[1]->set_accessible_name(L"second");
    EXPECT_EQ(refreshes(calls), 0);
    vantrel::testing::paint_now(handle());
    EXPECT_EQ(refreshes(calls), 1);

    calls.clear();
    rows[2]->set_accessible_name(L"third");  // no layout pending: at once
    EXPECT_EQ(calls, std::vector<std::string>{"refresh"});

    calls.clear();
    surface.detach();
    EXPECT_EQ(calls, std::vector<std::string>{"detach"});
}

TEST(SurfaceFontsTest, MeasuresOnlyTheSixHandlesAndInDipsAtAnyDpi) {
    platform::FontSet fonts;
    std::uint32_t dpi = 96;
    float scale = 1;
    platform::SurfaceTextMeasurer measurer(fonts, dpi, scale);
    fonts.create(dpi, scale);
    for (const std::uint32_t handle : {0u, 7u}) {
        EXPECT_FALSE(measurer.measure(L"Hello", handle).has_value()) << handle;
    }
    const std::optional<ui::graphics::Size> at_96 = measurer.measure(L"Hello", 3);
    ASSERT_TRUE(at_96.has_value());
    EXPECT_GT(at_96->width, 10);

    dpi = 192;
    const std::optional<ui::graphics::Size> stale = measurer.measure(L"Hello", 3);  // 96-DPI fonts read at 192
    fonts.create(dpi, scale);
    const std::optional<ui::graphics::Size> at_192 = measurer.measure(L"Hello", 3);
    ASSERT_TRUE(stale.has_value() && at_192.has_value());
    EXPECT_NEAR(at_192->width, at_96->width, at_96->width * 0.15f);
    EXPECT_LT(stale->width, at_96->width * 0.75f);
}

}  // namespace
}  // namespace win32_ui::modern
