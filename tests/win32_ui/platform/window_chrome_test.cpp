// The caption bar drawn by views and the frameless frame: hit testing, the non-client messages
// of a chromed window, high contrast, the border colour of a frameless window and the window
// size around a client size with a caption bar.
#include "win32_ui/platform/window_chrome.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "compat/win32_compat.h"
#include "support/platform/test_window.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/chrome_views.h"
#include "win32_ui/platform/semantics_snapshot.h"
#include "win32_ui/platform/swallowed_exceptions.h"
#include "win32_ui/platform/view_root.h"
#include "win32_ui/platform/window_geometry.h"
#include "win32_ui/platform/window_host.h"

namespace win32_ui::modern {
namespace {

// A resizable 400 × 300-pixel client at 96 DPI with all three buttons and a thin border.
ChromeMetrics sample_metrics() {
    ChromeMetrics metrics;
    metrics.client_width = 400;
    metrics.client_height = 300;
    metrics.caption_height = 44;
    metrics.resize_border = 8;
    metrics.caption_button_width = 46;
    metrics.icon_area_width = 48;
    metrics.resizable = true;
    metrics.has_minimize_box = true;
    metrics.has_maximize_box = true;
    return metrics;
}

TEST(ChromeMetricsTest, HitTestingFindsButtonsIconCaptionClientAndEdges) {
    const ChromeMetrics metrics = sample_metrics();
    const struct {
        int x;
        int y;
        ChromeHit hit;
    } rows[] = {
        {380, 20, ChromeHit::close},      {330, 20, ChromeHit::maximize},      {280, 20, ChromeHit::minimize},
        {20, 20, ChromeHit::icon},        {100, 20, ChromeHit::caption},       {100, 50, ChromeHit::client},
        {100, 2, ChromeHit::top},         {2, 2, ChromeHit::top_left},         {398, 2, ChromeHit::top_right},
        {2, 298, ChromeHit::bottom_left}, {398, 298, ChromeHit::bottom_right}, {100, 298, ChromeHit::bottom},
        {2, 100, ChromeHit::left},        {398, 100, ChromeHit::right},        {-1, 20, ChromeHit::none},
        {400, 20, ChromeHit::none},       {100, 300, ChromeHit::none},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(metrics.hit_test(row.x, row.y), row.hit) << row.x << ", " << row.y;
    }

    ChromeMetrics no_maximize = metrics;
    no_maximize.has_maximize_box = false;
    EXPECT_EQ(no_maximize.hit_test(330, 20), ChromeHit::minimize);  // right beside the close button
    EXPECT_EQ(no_maximize.hit_test(300, 20), ChromeHit::caption);

    ChromeMetrics zoomed = metrics;
    zoomed.zoomed = true;
    EXPECT_EQ(zoomed.hit_test(100, 0), ChromeHit::caption);  // no resize edges when maximised
    EXPECT_EQ(zoomed.hit_test(0, 100), ChromeHit::client);

    ChromeMetrics negative_border = metrics;
    negative_border.resize_border = -4;
    EXPECT_EQ(negative_border.hit_test(0, 0), ChromeHit::icon);
}

TEST(ChromeMetricsTest, HitsBecomeTheSystemsCodes) {
    const struct {
        ChromeHit hit;
        LRESULT code;
    } rows[] = {{ChromeHit::none, HTNOWHERE},
                {ChromeHit::client, HTCLIENT},
                {ChromeHit::caption, HTCAPTION},
                {ChromeHit::icon, HTSYSMENU},
                {ChromeHit::minimize, HTCLIENT},
                {ChromeHit::maximize, HTMAXBUTTON},
                {ChromeHit::close, HTCLIENT},
                {ChromeHit::left, HTLEFT},
                {ChromeHit::right, HTRIGHT},
                {ChromeHit::top, HTTOP},
                {ChromeHit::bottom, HTBOTTOM},
                {ChromeHit::top_left, HTTOPLEFT},
                {ChromeHit::top_right, HTTOPRIGHT},
                {ChromeHit::bottom_left, HTBOTTOMLEFT},
                {ChromeHit::bottom_right, HTBOTTOMRIGHT}};
    for (const auto& row : rows) {
        EXPECT_EQ(non_client_code(row.hit), row.code) << static_cast<int>(row.hit);
    }
}

// Records the border colour calls, answers reads as told, and can claim hit tests.
class ChromeDwm final : public platform::DwmApi {
public:
    HRESULT set_attribute(HWND, DWORD attribute, DWORD value) override {
        if (attribute == DWMWA_BORDER_COLOR) {
            borders.push_back(value);
        }
        return S_OK;
    }
    HRESULT flush() override { return S_OK; }
    HRESULT get_attribute(HWND, DWORD, DWORD& value) override {
        if (!readable) {
            return E_NOTIMPL;
        }
        value = read_border;
        return S_OK;
    }
    bool default_window_procedure(HWND, UINT, WPARAM, LPARAM, LRESULT& result) override {
        result = claimed_hit;
        return claimed_hit != 0;
    }

    std::vector<DWORD> borders;
    bool readable = false;
    DWORD read_border = 0;
    LRESULT claimed_hit = 0;  // 0: the DWM leaves every hit test alone
};

// A window class of plain default handling.
const wchar_t* plain_window_class() {
    static const ATOM atom = [] {
        WNDCLASSEXW definition{};
        definition.cbSize = sizeof(definition);
        definition.lpfnWndProc = DefWindowProcW;
        definition.hInstance = GetModuleHandleW(nullptr);
        definition.lpszClassName = L"VantrelChromeTest";
        return RegisterClassExW(&definition);
    }();
    return atom != 0 ? L"VantrelChromeTest" : nullptr;
}

const ui::graphics::Palette& light() {
    static const ui::graphics::Palette palette = ui::graphics::light_palette(ui::graphics::default_accent);
    return palette;
}

// An overlapped window whose host has the given chrome mode and a 400 × 300 client area.
class WindowChromeTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(platform::swallowed_exception_count(), swallowed_before)
            << "a window procedure swallowed an exception";
    }

    HWND make_window(DWORD style = WS_OVERLAPPEDWINDOW) {
        window_.reset(CreateWindowExW(0, plain_window_class(), L"Chrome test", style, 0, 0, 400, 300, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
        return window_.get();
    }
    bool attach(ChromeMode mode, DWORD style = WS_OVERLAPPEDWINDOW) {
        HWND window = make_window(style);
        host.set_chrome_mode(mode);
        host.set_dwm_api(&dwm);
        if (!host.attach(window, light())) {
            return false;
        }
        host.set_content(std::make_unique<StackPanel>(Orientation::vertical, 0.0f));
        SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    HWND handle() const { return window_.get(); }
    DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrW(handle(), GWL_STYLE)); }
    LRESULT hit_at(int x, int y) const {
        POINT point{x, y};
        ClientToScreen(handle(), &point);
        return SendMessageW(handle(), WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    }
    // The names of the caption bar's accessible elements.
    std::vector<std::wstring> caption_names() {
        std::vector<std::wstring> names;
        for (const SemanticsNode& node : host.surface().view_root().semantics_snapshot().nodes()) {
            names.push_back(node.semantics.name);
        }
        return names;
    }

    const std::uint64_t swallowed_before = platform::swallowed_exception_count();
    ChromeDwm dwm;
    vantrel::UniqueWindow window_;  // outlives the host
    WindowHost host;
};

TEST_F(WindowChromeTest, ACaptionBarReplacesTheSystemCaption) {
    ASSERT_TRUE(attach(ChromeMode::caption_bar));
    EXPECT_EQ(style() & WS_CAPTION, 0u);
    EXPECT_TRUE(host.chrome().has_caption_bar());
    RECT client{};
    GetClientRect(handle(), &client);
    EXPECT_EQ(client.right, 400);  // the whole window is client area
    EXPECT_EQ(client.bottom, 300);
    ASSERT_NE(host.chrome().caption_bar(), nullptr);
    EXPECT_EQ(host.chrome().caption_bar()->bounds().height, 44);
    // The three buttons are the only accessible elements; their keys name them until an
    // application resolves them.
    EXPECT_EQ(caption_names(),
              (std::vector<std::wstring>{std::wstring(caption_minimize_key), std::wstring(caption_maximize_key),
                                         std::wstring(caption_close_key)}));

    host.detach();
    EXPECT_EQ(style() & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
}

TEST_F(WindowChromeTest, ASentHitTestGivesTheSystemsCodes) {
    ASSERT_TRUE(attach(ChromeMode::caption_bar));
    EXPECT_EQ(hit_at(380, 20), HTCLIENT);  // the close button is a view
    EXPECT_EQ(hit_at(330, 20), HTMAXBUTTON);
    EXPECT_EQ(hit_at(280, 20), HTCLIENT);
    EXPECT_EQ(hit_at(20, 20), HTSYSMENU);
    EXPECT_EQ(hit_at(100, 20), HTCAPTION);
    EXPECT_EQ(hit_at(100, 100), HTCLIENT);
    EXPECT_EQ(hit_at(100, 0), HTTOP);

    dwm.claimed_hit = HTMINBUTTON;  // the DWM's own answer wins
    EXPECT_EQ(hit_at(100, 100), HTMINBUTTON);
}

TEST_F(WindowChromeTest, TheDwmsMaximiseButtonIsIgnoredWithoutAMaximiseBox) {
    ASSERT_TRUE(attach(ChromeMode::caption_bar, WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX));
    dwm.claimed_hit = HTMAXBUTTON;
    EXPECT_EQ(hit_at(100, 20), HTCAPTION);
    EXPECT_EQ(hit_at(330, 20), HTCLIENT);  // the minimise button, beside the close button
}

TEST_F(WindowChromeTest, AMaximiseClickOnAZoomedWindowPostsRestore) {
    ASSERT_TRUE(attach(ChromeMode::caption_bar));
    // Zoomed as the style says, without maximising a window on a display without a window
    // manager (which upsets Wine's X11 driver).
    SetWindowLongPtrW(handle(), GWL_STYLE, static_cast<LONG_PTR>(style() | WS_MAXIMIZE));
    ASSERT_TRUE(IsZoomed(handle()));
    EXPECT_EQ(hit_at(100, 0), HTCAPTION);  // zoomed: no resize edge
    MSG stale{};
    while (PeekMessageW(&stale, handle(), WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) {
    }
    EXPECT_EQ(SendMessageW(handle(), WM_NCLBUTTONDOWN, HTMAXBUTTON, 0), 0);
    MSG posted{};
    ASSERT_TRUE(PeekMessageW(&posted, handle(), WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE));
    EXPECT_EQ(posted.wParam, static_cast<WPARAM>(SC_RESTORE));
}

TEST_F(WindowChromeTest, HighContrastGivesBackTheSystemCaptionAndCollapsesTheBar) {
    ASSERT_TRUE(attach(ChromeMode::caption_bar));
    ui::graphics::Palette contrast = light();
    contrast.high_contrast = true;
    host.apply_palette(contrast);
    host.surface().relayout();
    EXPECT_EQ(style() & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_FALSE(host.chrome().has_caption_bar());
    EXPECT_EQ(host.chrome().caption_bar()->layout_params().visibility, layout::Visibility::collapsed);
    EXPECT_TRUE(caption_names().empty());

    host.apply_palette(light());
    host.surface().relayout();
    EXPECT_EQ(style() & WS_CAPTION, 0u);
    EXPECT_TRUE(host.chrome().has_caption_bar());
    EXPECT_EQ(host.chrome().caption_bar()->layout_params().visibility, layout::Visibility::visible);
    EXPECT_EQ(caption_names().size(), 3u);
}

TEST_F(WindowChromeTest, HighContrastAtAttachKeepsTheSystemCaption) {
    HWND window = make_window();
    ui::graphics::Palette contrast = light();
    contrast.high_contrast = true;
    host.set_chrome_mode(ChromeMode::caption_bar);
    ASSERT_TRUE(host.attach(window, contrast));
    EXPECT_EQ(host.chrome().mode(), ChromeMode::caption_bar);
    EXPECT_FALSE(host.chrome().is_custom_frame_active());
    EXPECT_EQ(style() & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
}

TEST_F(WindowChromeTest, ACaptionBarNeedsTheWholeCaptionAndASystemMenu) {
    ASSERT_TRUE(attach(ChromeMode::caption_bar, WS_OVERLAPPEDWINDOW & ~WS_SYSMENU));
    EXPECT_EQ(host.chrome().mode(), ChromeMode::system_frame);  // the system frame stays
    EXPECT_EQ(style() & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_EQ(host.chrome().caption_bar(), nullptr);
}

TEST_F(WindowChromeTest, AFramelessWindowLosesItsBorderAndGetsItBack) {
    ASSERT_TRUE(attach(ChromeMode::frameless));
    EXPECT_EQ(style() & WS_CAPTION, 0u);
    EXPECT_EQ(host.chrome().caption_bar(), nullptr);
    EXPECT_EQ(dwm.borders,
              std::vector<DWORD>(
                  {ui::graphics::light_palette(ui::graphics::default_accent).color(ui::graphics::PaletteColor::border),
                   DWMWA_COLOR_NONE}));
    host.detach();
    EXPECT_EQ(dwm.borders.back(), DWMWA_COLOR_DEFAULT);  // the colour could not be read at attach

    dwm.readable = true;
    dwm.read_border = 0x00123456;
    ASSERT_TRUE(attach(ChromeMode::frameless));
    host.detach();
    EXPECT_EQ(dwm.borders.back(), 0x00123456u);
}

TEST_F(WindowChromeTest, TheCaptionRowIsClientAreaOfTheWindowSize) {
    ASSERT_TRUE(attach(ChromeMode::caption_bar));
    const RECT outer = host.outer_size({1240, 760}, 144);
    EXPECT_EQ(outer.right - outer.left, 1860);
    EXPECT_EQ(outer.bottom - outer.top, 1206);  // (760 + 44) × 1.5, no frame
    const ui::graphics::PixelRect fitted = platform::fit_to_work_area(
        {1860, 1206}, {0, 0, 1920, 1040}, platform::covering_pixels(24, {144, 1}), true, {0, 0, 1860, 1206});
    EXPECT_EQ(fitted.right - fitted.left, 1848);
    EXPECT_EQ(fitted.bottom - fitted.top, 968);

    host.set_client_size({1240, 760});
    ASSERT_TRUE(host.fit_to_monitor(nullptr, true));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(handle(), MONITOR_DEFAULTTONEAREST), &monitor);
    const int dpi = static_cast<int>(GetDpiForWindow(handle()));
    const int margin = platform::covering_pixels(24, {static_cast<float>(dpi), 1});
    const RECT wanted = host.outer_size({1240, 760}, static_cast<std::uint32_t>(dpi));
    RECT placed{};
    GetWindowRect(handle(), &placed);
    EXPECT_EQ(placed.right - placed.left,
              std::min<LONG>(wanted.right, monitor.rcWork.right - monitor.rcWork.left - 2 * margin));
    EXPECT_EQ(placed.bottom - placed.top,
              std::min<LONG>(wanted.bottom, monitor.rcWork.bottom - monitor.rcWork.top - 2 * margin));
}

}  // namespace
}  // namespace win32_ui::modern
