// The surface's frames in a real window: Direct2D with its GDI retry and the window background
// when both fail or the system erases, a resize drawn at once, repaint rectangles, the frame
// timer, scrolling with the pinned view, tooltips, and native hosts.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_handle.h"
#include "support/graphics/dib_surface.h"
#include "support/graphics/window_capture.h"
#include "win32_ui/graphics/canvas.h"
#include "win32_ui/graphics/direct2d_fault_injection.h"
#include "win32_ui/layout/grid_track.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/platform/native_host.h"
#include "win32_ui/platform/surface_fixture.h"
#include "win32_ui/platform/win32_edit.h"

namespace win32_ui::modern {
namespace {

using testing::SurfaceTest;
using ui::graphics::CanvasBackend;
using ui::graphics::Color;
using ui::graphics::FrameRenderResult;
using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;
using vantrel::testing::paint_now;
using vantrel::testing::pump_messages;

const ui::graphics::Palette& light() {
    static const ui::graphics::Palette palette = ui::graphics::light_palette(ui::graphics::default_accent);
    return palette;
}

const ui::graphics::Palette& dark() {
    static const ui::graphics::Palette palette = ui::graphics::dark_palette(ui::graphics::default_accent);
    return palette;
}

Color color_of(PaletteColor slot) {
    return ui::graphics::make_render_palette(light()).color(slot);
}

// Fills its bounds with the accent colour.
class Swatch final : public View {
protected:
    void draw_background(PaintContext& context) override {
        context.canvas().fill_rect(context.bounds_rect(), context.color(PaletteColor::accent));
    }
};

// Counts how often it was painted.
class CountingView final : public View {
public:
    explicit CountingView(int& paints) : paints_(paints) {
        layout::LayoutParams params;
        params.fixed_height = 40;
        set_layout_params(params);
    }

protected:
    void draw_background(PaintContext&) override { ++paints_; }

private:
    int& paints_;
};

RECT update_rect(HWND window) {
    RECT rect{};
    GetUpdateRect(window, &rect, FALSE);
    return rect;
}

class SurfaceFrameTest : public SurfaceTest {
protected:
    // Whether the client area on the screen is all `color`, waiting for it while the thread's
    // messages run: under Wine a window's pixels reach the screen a while after EndPaint, and
    // on a loaded machine the X server may map the window after its first pixels were sent,
    // which it then draws again. False when it never is within 20 s.
    bool screen_shows(Color color) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            pump_messages();
            if (vantrel::testing::capture_client_area(handle())->all(color, client)) {
                return true;
            }
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }

    void attach_swatch() {
        surface.set_content(std::make_unique<Swatch>());
        ASSERT_TRUE(surface.attach(handle(), light()));
    }

    // The swatch attached, painted and on the screen, so that what follows is judged by the
    // frames the test asks for alone.
    void show_swatch() {
        attach_swatch();
        paint_now(handle());
        ASSERT_TRUE(screen_shows(color_of(PaletteColor::accent)));
    }

    const PixelRect client{0, 0, client_width, client_height};
};

TEST_F(SurfaceFrameTest, FramesAreDrawnWithDirect2dWhenItWorks) {
    attach_swatch();
    paint_now(handle());
    EXPECT_EQ(surface.last_frame(), (FrameRenderResult{true, CanvasBackend::direct2d, 1}))
        << "Direct2D fell back to GDI: see Direct2dGuardTest in the graphics suite";
    EXPECT_TRUE(screen_shows(color_of(PaletteColor::accent)));
    EXPECT_FALSE(root().needs_paint());
}

TEST_F(SurfaceFrameTest, AFailedDirect2dFrameIsDrawnAgainWithGdi) {
    show_swatch();
    ui::graphics::inject_recreate_target(ui::graphics::Direct2dCall::end_draw);
    InvalidateRect(handle(), nullptr, FALSE);
    // Read the frame this paint drew before any message runs: a late repaint (Wine's answer
    // to an earlier mouse tracking, say) would draw again with Direct2D and hide it.
    UpdateWindow(handle());
    EXPECT_EQ(surface.last_frame(), (FrameRenderResult{true, CanvasBackend::gdi, 2}));
    paint_now(handle());
    EXPECT_TRUE(screen_shows(color_of(PaletteColor::accent)));

    surface.set_backend_preference(ui::graphics::gdi_only_preference);
    InvalidateRect(handle(), nullptr, FALSE);
    paint_now(handle());
    EXPECT_EQ(surface.last_frame(), (FrameRenderResult{true, CanvasBackend::gdi, 1}));
}

TEST_F(SurfaceFrameTest, WhenEveryBackEndFailsTheWindowShowsItsBackgroundAndTheNextPaintTriesAgain) {
    show_swatch();
    std::vector<bool> attempts;
    surface.set_frame_attempt([&attempts](bool use_gdi) {
        attempts.push_back(use_gdi);
        return false;
    });
    surface.invalidate();
    paint_now(handle());
    EXPECT_TRUE(screen_shows(color_of(PaletteColor::window)));
    EXPECT_EQ(attempts, (std::vector{false, true}));  // once, not again while the messages ran
    EXPECT_EQ(surface.last_frame(), (FrameRenderResult{false, CanvasBackend::gdi, 2}));
    EXPECT_TRUE(root().needs_paint());

    surface.set_frame_attempt({});
    InvalidateRect(handle(), nullptr, FALSE);
    paint_now(handle());
    EXPECT_TRUE(surface.last_frame().ok);
    EXPECT_TRUE(screen_shows(color_of(PaletteColor::accent)));
    EXPECT_FALSE(root().needs_paint());
}

// What the system erases before a frame (pixels a resize or an uncovering gives the window)
// shows the theme's window colour, within the region the system asked for, whatever the theme
// is now.
TEST_F(SurfaceFrameTest, AnEraseFillsWhatTheSystemAsksWithTheThemesWindowColour) {
    attach_swatch();
    const Color white{255, 255, 255};
    const PixelRect asked{8, 4, 40, 30};
    for (const ui::graphics::Palette* palette : {&dark(), &light()}) {
        surface.set_palette(*palette);
        const Color background = ui::graphics::make_render_palette(*palette).color(PaletteColor::window);
        vantrel::testing::DibSurface target(64, 48, white);
        const vantrel::UniqueRegion region(CreateRectRgn(asked.left, asked.top, asked.right, asked.bottom));
        ASSERT_NE(SelectClipRgn(target.dc(), region.get()), ERROR);
        EXPECT_EQ(send(WM_ERASEBKGND, reinterpret_cast<WPARAM>(target.dc())), 1);
        EXPECT_TRUE(target.all(background, asked));
        EXPECT_EQ(target.count(white, {0, 0, 64, 48}), 64 * 48 - 32 * 26) << "erased outside the region";
    }
}

// A page whose right end holds a hosted edit box, on the dark theme: a resize, growing and
// shrinking, has drawn the new layout before it returns, so the frame that shows the new size
// shows the box at its new place on the window colour, never at its old one nor the pixels the
// system gave the window.
TEST_F(SurfaceFrameTest, AResizeDrawsTheNewLayoutBeforeTheNewSizeShows) {
    constexpr int box_width = 120;
    constexpr int box_height = 40;
    auto page =
        std::make_unique<GridPanel>(std::vector{layout::GridTrack::star(1), layout::GridTrack::fixed(box_width)},
                                    std::vector{layout::GridTrack::fixed(box_height)}, 0.0f, 0.0f);
    auto* const box =
        static_cast<Win32Edit*>(page->add_child(std::make_unique<Win32Edit>(7, L"text", false), GridCell{1, 0}));
    surface.set_content(std::move(page));
    ASSERT_TRUE(surface.attach(handle(), dark()));
    paint_now(handle());
    const Color background = ui::graphics::make_render_palette(dark()).color(PaletteColor::window);
    for (const int width : {480, 260, 400}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(
            SetWindowPos(handle(), nullptr, 0, 0, width, client_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
        // Before any message runs.
        EXPECT_FALSE(GetUpdateRect(handle(), nullptr, FALSE)) << "the new size is still to be drawn";
        RECT placed{};
        ASSERT_TRUE(GetWindowRect(box->window(), &placed));
        MapWindowPoints(nullptr, handle(), reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.left, width - box_width);
        EXPECT_EQ(placed.right, width);
        const std::unique_ptr<vantrel::testing::DibSurface> drawn = vantrel::testing::copy_client_area(handle());
        EXPECT_TRUE(drawn->all(background, {0, 0, width - box_width, client_height}));
        EXPECT_TRUE(drawn->all(background, {0, box_height, width, client_height}));
        EXPECT_TRUE(IsWindowVisible(handle()));
        EXPECT_TRUE(IsWindowVisible(box->window()));
    }

    // A hidden window is laid out for its new size and stays hidden.
    ShowWindow(handle(), SW_HIDE);
    ASSERT_TRUE(SetWindowPos(handle(), nullptr, 0, 0, 300, client_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_FALSE(IsWindowVisible(handle()));
    RECT placed{};
    ASSERT_TRUE(GetWindowRect(box->window(), &placed));
    MapWindowPoints(nullptr, handle(), reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 300 - box_width);
}

TEST_F(SurfaceFrameTest, InvalidationsRepaintTheirPixelsOnly) {
    const std::vector<View*> rows = set_rows(10, 40);
    ASSERT_TRUE(surface.attach(handle(), light()));
    paint_now(handle());

    rows[1]->invalidate();  // 4 DIPs of slack around {0, 40, 320, 40}
    const RECT repainted = update_rect(handle());
    EXPECT_EQ(repainted.top, 36);
    EXPECT_EQ(repainted.bottom, 84);
    EXPECT_EQ(repainted.left, 0);
    EXPECT_EQ(repainted.right, client_width);
    paint_now(handle());

    surface.invalidate_rect({10, 10, 0, 5});
    EXPECT_FALSE(GetUpdateRect(handle(), nullptr, FALSE));

    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(5, 5));
    paint_now(handle());
    surface.invalidate_rect({0, 0, 10, 10});  // scrolled above the viewport
    EXPECT_FALSE(GetUpdateRect(handle(), nullptr, FALSE));
    EXPECT_TRUE(root().needs_paint());
}

// Content twenty times the window's height: a whole-window frame paints only the rows it shows.
TEST_F(SurfaceFrameTest, AWholeWindowFramePaintsOnlyTheViewsTheWindowShows) {
    std::vector<int> paints(100, 0);
    auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
    for (int& count : paints) {
        page->add_child(std::make_unique<CountingView>(count));
    }
    surface.set_content(std::move(page));
    ASSERT_TRUE(surface.attach(handle(), light()));
    paint_now(handle());
    for (std::size_t row = 0; row < paints.size(); ++row) {
        // Rows 0 to 4 fill the 200 pixels; row 5 touches them through the 4 DIPs of slack.
        EXPECT_EQ(paints[row], row <= 5 ? 1 : 0) << row;
    }

    std::fill(paints.begin(), paints.end(), 0);
    for (int notch = 0; notch < 10; ++notch) {  // 480 DIPs down: rows 12 to 17 show
        send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(5, 5));
    }
    paint_now(handle());
    for (std::size_t row = 0; row < paints.size(); ++row) {
        EXPECT_EQ(paints[row], row >= 11 && row <= 17 ? 1 : 0) << row;
    }
}

TEST_F(SurfaceFrameTest, TheScrollOffsetFollowsTheContent) {
    set_rows(3, 40);  // shorter than the window
    ASSERT_TRUE(surface.attach(handle(), light()));
    const auto wheel_down = [this] {
        send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(5, 5));
    };
    wheel_down();
    EXPECT_EQ(surface.scroll_offset(), 0);

    set_rows(10, 40);
    wheel_down();
    wheel_down();
    EXPECT_EQ(surface.scroll_offset(), 96);
    set_rows(6, 40);  // kept, within the new content
    EXPECT_EQ(surface.scroll_offset(), 40);
    surface.set_content(nullptr);
    EXPECT_EQ(surface.scroll_offset(), 0);
    EXPECT_EQ(surface.content_height(), 0);
}

TEST_F(SurfaceFrameTest, ThePinnedViewStaysInPlaceWhileTheContentScrolls) {
    const std::vector<View*> rows = set_rows(10, 40);
    ASSERT_TRUE(surface.attach(handle(), light()));
    surface.set_pinned_view(rows[0]);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(5, 50));
    EXPECT_EQ(rows[0]->transform(), ui::graphics::Transform::translation(0, 48));
    EXPECT_EQ(rows[0]->bounds_in_root().y, 48);

    surface.set_pinned_view(rows[1]);
    EXPECT_EQ(rows[0]->transform(), ui::graphics::Transform::identity());
    EXPECT_EQ(rows[1]->transform(), ui::graphics::Transform::translation(0, 48));
}

TEST_F(SurfaceFrameTest, AnimationsRunOnTheFrameTimer) {
    set_rows(2, 40);
    ASSERT_TRUE(surface.attach(handle(), light()));
    paint_now(handle());
    std::vector<float> steps;
    bool done = false;
    root().animation_clock()->animate_float_for(
        nullptr, 1, 0, 1, {std::chrono::milliseconds(100), {}, ui::animation::Easing::linear, true},
        [&steps](float value) { steps.push_back(value); }, [&done](ui::animation::CompletionStatus) { done = true; },
        std::chrono::steady_clock::now());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        pump_messages();
    }
    ASSERT_TRUE(done);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.back(), 1);
}

// A frame draws what changed, whatever asked for it: a layout pass that moved nothing draws
// nothing, a view that asked for one in place is drawn with the neighbours its slack touches,
// views far apart are drawn apart, and an animation's frames draw the animated view, not the
// window.
TEST_F(SurfaceFrameTest, FramesDrawOnlyTheViewsThatChanged) {
    std::vector<int> paints(5, 0);  // 40 DIPs each: the 200 pixels of the window
    std::vector<View*> rows;
    auto page = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
    for (int& count : paints) {
        rows.push_back(page->add_child(std::make_unique<CountingView>(count)));
    }
    surface.set_content(std::move(page));
    ASSERT_TRUE(surface.attach(handle(), light()));
    paint_now(handle());
    ASSERT_EQ(paints, std::vector<int>(5, 1));

    std::fill(paints.begin(), paints.end(), 0);
    const FrameTally before = surface.frame_tally();
    root().invalidate_layout();
    paint_now(handle());
    EXPECT_FALSE(root().needs_layout());
    EXPECT_EQ(paints, std::vector<int>(5, 0));
    EXPECT_EQ(surface.frame_tally().frames, before.frames);

    rows[3]->invalidate_layout();
    paint_now(handle());
    EXPECT_EQ(paints, (std::vector<int>{0, 0, 1, 1, 1}));
    EXPECT_EQ(surface.frame_tally().frames, before.frames + 1);
    EXPECT_EQ(surface.frame_tally().pixels - before.pixels, std::uint64_t{client_width} * 48);  // 116..164

    // Two changes far apart are drawn apart, each on a canvas of its own: what lies between
    // them is neither drawn nor copied.
    std::fill(paints.begin(), paints.end(), 0);
    const FrameTally apart = surface.frame_tally();
    rows[0]->invalidate();
    rows[4]->invalidate();
    paint_now(handle());
    EXPECT_EQ(paints, (std::vector<int>{1, 1, 0, 1, 1}));
    EXPECT_EQ(surface.frame_tally().frames, apart.frames + 1);
    EXPECT_EQ(surface.frame_tally().pixels - apart.pixels, std::uint64_t{client_width} * (44 + 44));  // 0..44, 156..200

    std::fill(paints.begin(), paints.end(), 0);
    bool done = false;
    root().animation_clock()->animate_float_for(
        rows[0], 1, 0, 1, {std::chrono::milliseconds(100), {}, ui::animation::Easing::linear, true},
        [&rows](float) { rows[0]->invalidate(); }, [&done](ui::animation::CompletionStatus) { done = true; },
        std::chrono::steady_clock::now());
    ASSERT_TRUE(vantrel::testing::run_messages_until([&done] { return done; }, std::chrono::seconds(20)));
    paint_now(handle());
    EXPECT_GE(paints[0], 1);
    EXPECT_EQ(paints[2] + paints[3] + paints[4], 0) << "an animation frame drew the whole window";
}

// What the tooltip control holds for a view: its rectangle, or nothing.
std::optional<RECT> tool_rect(HWND tooltips, HWND owner, const View* view) {
    TOOLINFOW info{};
    info.cbSize = 64;
    info.hwnd = owner;
    info.uId = reinterpret_cast<UINT_PTR>(view);
    if (!SendMessageW(tooltips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info))) {
        return std::nullopt;
    }
    return info.rect;
}

TEST_F(SurfaceFrameTest, TooltipsFollowTheViewsAndTheControlGoesWithTheLastOne) {
    const std::vector<View*> rows = set_rows(10, 40);
    rows[0]->set_tooltip(L"first");
    rows[2]->set_tooltip(L"third");
    ASSERT_TRUE(surface.attach(handle(), light()));
    const HWND tooltips = surface.tooltip_window();
    ASSERT_NE(tooltips, nullptr);
    wchar_t class_name[64]{};
    GetClassNameW(tooltips, class_name, 64);
    EXPECT_EQ(std::wstring(class_name), L"tooltips_class32");
    EXPECT_EQ(SendMessageW(tooltips, TTM_GETTOOLCOUNT, 0, 0), 2);

    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(5, 5));
    EXPECT_EQ(SendMessageW(tooltips, TTM_GETTOOLCOUNT, 0, 0), 1);  // the first row scrolled out
    EXPECT_FALSE(tool_rect(tooltips, handle(), rows[0]).has_value());
    const std::optional<RECT> moved = tool_rect(tooltips, handle(), rows[2]);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->top, 32);
    EXPECT_EQ(moved->bottom, 72);

    for (int notch = 0; notch < 3; ++notch) {
        send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(5, 5));
    }
    EXPECT_EQ(surface.tooltip_window(), nullptr);
    EXPECT_FALSE(IsWindow(tooltips));
}

// A peer with a real static child window that writes down what the surface asked of it.
class FakePeer final : public platform::NativeViewPeer {
public:
    std::uint32_t native_traits() const override { return 23; }
    HWND window() const override { return child_.get(); }
    bool attach(HWND parent, const platform::NativeHostContext& context) override {
        ++attaches;
        contexts.push_back(context);
        if (!child_) {
            child_.reset(CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                                         nullptr, nullptr));
        }
        return static_cast<bool>(child_);
    }
    bool adopt(HWND, bool, const platform::NativeHostContext&) override { return false; }
    void detach() override { child_.reset(); }
    void update(const platform::NativeHostContext&) override {}
    void place(const platform::NativeHostPlacement& placement) override { placements.push_back(placement); }
    bool translate(const platform::NativeNotification& notification, Event& event) override {
        event.text = L"changed";
        return notification.code == EN_CHANGE;
    }

    int attaches = 0;
    std::vector<platform::NativeHostContext> contexts;
    std::vector<platform::NativeHostPlacement> placements;

private:
    vantrel::UniqueWindow child_;
};

TEST_F(SurfaceFrameTest, NativeHostsAreAttachedPlacedFocusedAndHeard) {
    set_rows(3, 100);
    auto host = std::make_unique<NativeHost>(5, ui::graphics::Size{120, 32});
    auto peer = std::make_unique<FakePeer>();
    FakePeer* const fake = peer.get();
    host->set_peer(std::move(peer));
    auto* const page = static_cast<ViewGroup*>(surface.content());
    auto* const hosted = static_cast<NativeHost*>(page->add_child(std::move(host)));
    std::vector<Event> heard;
    page->add_event_handler(EventKind::invoked, RoutingPhase::bubble,
                            [&heard](Event& event) { heard.push_back(event); });
    ASSERT_TRUE(surface.attach(handle(), light()));

    EXPECT_EQ(surface.native_hosts(), std::vector<NativeHost*>{hosted});
    ASSERT_GE(fake->attaches, 1);
    EXPECT_EQ(fake->contexts.back().palette, &surface.palette());
    EXPECT_EQ(fake->contexts.back().locale, L"zh-CN");
    ASSERT_FALSE(fake->placements.empty());
    EXPECT_EQ(fake->placements.back().content_bounds, hosted->content_bounds());
    EXPECT_EQ(fake->placements.back().scroll_offset, 0);

    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), on_screen(5, 5));
    EXPECT_EQ(fake->placements.back().scroll_offset, 48);

    const HWND child = hosted->window();
    EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(5, EN_CHANGE), reinterpret_cast<LPARAM>(child)), 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].command_id, 5u);
    EXPECT_EQ(heard[0].origin, InputOrigin::native_control);
    EXPECT_EQ(heard[0].text, L"changed");
    window.clear_received();
    send(WM_COMMAND, MAKEWPARAM(5, EN_SETFOCUS), reinterpret_cast<LPARAM>(child));
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(window.count(WM_COMMAND), 1);  // not translated: the window's own

    SetActiveWindow(handle());  // a child receives the focus in the active window only
    send(platform::native_focus_message, 0, reinterpret_cast<LPARAM>(child));
    EXPECT_EQ(focused(), hosted);
    EXPECT_FALSE(root().focus_manager().focus_visible());
    EXPECT_EQ(GetFocus(), child);

    page->clear_children();
    EXPECT_TRUE(surface.native_hosts().empty());
    EXPECT_FALSE(IsWindow(child));
}

}  // namespace
}  // namespace win32_ui::modern
