// The horizontal scroll bar, the smooth-scroll motion on the host's clock and the table colours.
#include "win32_ui/modern/scroll_bar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "widget_stage.h"
#include "win32_ui/modern/scroll_motion.h"
#include "win32_ui/modern/table_colors.h"

namespace win32_ui::modern {
namespace {

using detail::HorizontalScrollBar;
using detail::ViewportScrollMotion;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::WidgetStage;
using ui::graphics::Color;
using ui::graphics::PaletteColor;
using ui::graphics::Rect;
using vantrel::testing::CanvasOp;

constexpr auto ltr = layout::FlowDirection::left_to_right;
constexpr auto rtl = layout::FlowDirection::right_to_left;

PointerEvent pointer(PointerAction action, float x, float y = 7) {
    PointerEvent event;
    event.action = action;
    event.position = {x, y};
    return event;
}

class ScrollBarTest : public ::testing::Test {
protected:
    HorizontalScrollBar* place(float width, ScrollBarPolicy policy) {
        auto bar = std::make_unique<HorizontalScrollBar>();
        bar->set_policy(policy);
        bar->on_scroll([this](float offset) { scrolled.push_back(offset); });
        return stage.place(std::move(bar), {0, 0, width, HorizontalScrollBar::shown_thickness});
    }

    WidgetStage stage{400, 100};
    std::vector<float> scrolled;
};

TEST_F(ScrollBarTest, AutomaticPolicyIgnoresOverflowUpTo001Dip) {
    HorizontalScrollBar* bar = place(200, ScrollBarPolicy::automatic);
    bar->update(200, 200.005f, 0, ltr, true);
    EXPECT_FALSE(bar->is_shown());
    EXPECT_EQ(bar->thickness(), 0);
    EXPECT_FALSE(bar->is_focusable());

    stage.host.clear_calls();
    bar->update(200, 200.02f, 0, ltr, true);
    EXPECT_TRUE(bar->is_shown());
    EXPECT_EQ(bar->thickness(), 14);
    EXPECT_TRUE(bar->is_focusable());
    EXPECT_EQ(stage.host.calls().invalidate_layout, 1);
    EXPECT_GE(stage.host.calls().semantics_changed, 1);
}

TEST_F(ScrollBarTest, AlwaysPolicyOverNarrowContentShowsAFullThumbThatNeitherDragsNorTakesKeys) {
    HorizontalScrollBar* bar = place(200, ScrollBarPolicy::always);
    bar->update(200, 150, 0, ltr, true);
    EXPECT_TRUE(bar->is_shown());
    EXPECT_EQ(bar->thickness(), 14);
    EXPECT_FALSE(bar->is_focusable());
    EXPECT_EQ(bar->thumb_rect(), (Rect{4, 4, 192, 6}));
    KeyEvent right = testing::key_down(Key::right);
    EXPECT_FALSE(bar->on_key(right));
    PointerEvent down = pointer(PointerAction::down, 100);
    EXPECT_TRUE(stage.host.dispatch_pointer(down));
    EXPECT_FALSE(bar->is_dragging());
    EXPECT_TRUE(scrolled.empty());
}

TEST_F(ScrollBarTest, ThumbIsAtLeast28DipButNeverLongerThanTheTrack) {
    HorizontalScrollBar* wide = place(200, ScrollBarPolicy::always);
    wide->update(200, 20000, 0, ltr, true);
    EXPECT_EQ(wide->thumb_rect().width, 28);

    WidgetStage narrow_stage;
    auto narrow = std::make_unique<HorizontalScrollBar>();
    narrow->set_policy(ScrollBarPolicy::always);
    HorizontalScrollBar* bar = narrow_stage.place(std::move(narrow), {0, 0, 30, 14});
    bar->update(30, 3000, 0, ltr, true);
    EXPECT_EQ(bar->thumb_rect(), (Rect{4, 4, 22, 6}));
}

TEST_F(ScrollBarTest, RightToLeftPutsOffsetZeroAtTheRightEndOfTheTrack) {
    HorizontalScrollBar* bar = place(208, ScrollBarPolicy::automatic);
    bar->update(200, 400, 0, rtl, true);
    EXPECT_EQ(bar->thumb_rect(), (Rect{104, 4, 100, 6}));
    bar->update(200, 400, 200, rtl, true);
    EXPECT_EQ(bar->thumb_rect().x, 4);
}

TEST_F(ScrollBarTest, SetOffsetWithin0001DipNeitherRepaintsNorReports) {
    HorizontalScrollBar* bar = place(208, ScrollBarPolicy::automatic);
    bar->update(200, 400, 50, ltr, true);
    stage.host.clear_calls();
    bar->set_offset(50.0005f);
    EXPECT_EQ(stage.host.calls().total(), 0);
    EXPECT_TRUE(scrolled.empty());
    bar->set_offset(500);
    EXPECT_EQ(scrolled, std::vector<float>{200});
    bar->set_offset(NAN);
    EXPECT_EQ(scrolled, (std::vector<float>{200, 0}));
}

TEST_F(ScrollBarTest, APressOnTheTrackCentresTheThumbAndTheDragFollowsThePointer) {
    HorizontalScrollBar* bar = place(208, ScrollBarPolicy::automatic);
    bar->update(200, 400, 0, ltr, true);  // track 200, thumb 100, free 100, range 200
    PointerEvent down = pointer(PointerAction::down, 154);
    ASSERT_TRUE(stage.host.dispatch_pointer(down));
    EXPECT_EQ(scrolled, std::vector<float>{200});  // thumb x 104 -> t = 1
    EXPECT_TRUE(bar->is_dragging());
    EXPECT_TRUE(bar->is_pressed());
    EXPECT_EQ(stage.host.focused_view(), bar);

    bar->update(200, 400, 200, ltr, true);  // the owner applies the offset
    PointerEvent move = pointer(PointerAction::move, 104);
    stage.host.dispatch_pointer(move);
    EXPECT_EQ(scrolled.back(), 100);  // thumb x 54 -> t = 0.5
    PointerEvent up = pointer(PointerAction::up, 104);
    stage.host.dispatch_pointer(up);
    EXPECT_FALSE(bar->is_dragging());
    EXPECT_FALSE(bar->is_pressed());
}

TEST_F(ScrollBarTest, LeftAndRightStepATenthOfTheViewportMirroredRightToLeft) {
    HorizontalScrollBar* bar = place(208, ScrollBarPolicy::automatic);
    bar->update(200, 400, 100, ltr, true);
    KeyEvent right = testing::key_down(Key::right);
    EXPECT_TRUE(bar->on_key(right));
    EXPECT_EQ(scrolled.back(), 120);
    bar->update(200, 400, 100, rtl, true);
    EXPECT_TRUE(bar->on_key(right));
    EXPECT_EQ(scrolled.back(), 80);
    KeyEvent up = testing::key_down(Key::up);
    EXPECT_FALSE(bar->on_key(up));
}

TEST_F(ScrollBarTest, SemanticsDescribeASliderOverTheRange) {
    HorizontalScrollBar* bar = place(208, ScrollBarPolicy::automatic);
    bar->update(200, 200, 0, ltr, true);
    EXPECT_FALSE(bar->semantics().included);
    bar->update(200, 500, 120, ltr, true);
    const Semantics semantics = bar->semantics();
    EXPECT_EQ(semantics.role, SemanticsRole::slider);
    EXPECT_TRUE(semantics.included);
    EXPECT_TRUE(semantics.focusable);
    EXPECT_EQ(semantics.range_maximum, 300);
    EXPECT_EQ(semantics.range_value, 120);
    EXPECT_TRUE(bar->invoke_semantics_action(testing::request_of(semantics_action::set_range_value, 250)));
    EXPECT_EQ(scrolled.back(), 250);
    bar->update(200, 500, 120, ltr, false);
    EXPECT_FALSE(bar->invoke_semantics_action(testing::request_of(semantics_action::set_range_value, 10)));
}

TEST_F(ScrollBarTest, DrawsBackgroundTrackAndThumbInTheTableColours) {
    HorizontalScrollBar* bar = place(208, ScrollBarPolicy::automatic);
    bar->update(200, 400, 0, ltr, true);
    const auto& canvas = stage.paint({.scale = 2});
    const auto fills = canvas.calls_of(CanvasOp::fill_rect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, (ui::graphics::CanvasRect{0, 0, 416, 28}));
    EXPECT_EQ(fills[0].color, stage.color(PaletteColor::surface_pressed));
    const auto rounded = canvas.calls_of(CanvasOp::fill_rounded_rect);
    ASSERT_EQ(rounded.size(), 2u);
    EXPECT_EQ(rounded[0].rect, (ui::graphics::CanvasRect{8, 8, 408, 20}));
    EXPECT_EQ(rounded[0].value, 6);
    EXPECT_EQ(rounded[0].color, stage.color(PaletteColor::border));
    EXPECT_EQ(rounded[1].rect, (ui::graphics::CanvasRect{8, 8, 208, 20}));
    EXPECT_EQ(rounded[1].color, stage.color(PaletteColor::surface));

    PointerEvent down = pointer(PointerAction::down, 50);
    stage.host.dispatch_pointer(down);
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::fill_rounded_rect)[1].color, stage.color(PaletteColor::surface_hover));
}

// The focused bar's ring is plainly seen: two DIPs wide, around the whole bar, in a colour that
// stands out from the bar's background in both themes.
TEST_F(ScrollBarTest, TheFocusedBarsRingStandsOutAroundTheWholeBar) {
    HorizontalScrollBar* bar = place(208, ScrollBarPolicy::automatic);
    bar->update(200, 400, 0, ltr, true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto& canvas = stage.paint({.dark = dark, .scale = 2, .focused = bar, .focus_visible = true});
        const Color background = canvas.calls_of(CanvasOp::fill_rect).at(0).color;
        const auto rings = canvas.calls_of(CanvasOp::stroke_rounded_rect);
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_EQ(rings[0].rect, (ui::graphics::CanvasRect{2, 2, 414, 26}));
        EXPECT_GE(rings[0].value, 4.0f) << "two DIPs at twice the scale";
        EXPECT_GE(ui::graphics::contrast_ratio(rings[0].color, background), 3.0);
    }
}

TEST_F(ScrollBarTest, AHiddenBarDrawsNothingAndIgnoresPresses) {
    HorizontalScrollBar* bar = place(208, ScrollBarPolicy::never);
    bar->update(200, 400, 0, ltr, true);
    EXPECT_TRUE(stage.paint().calls_of(CanvasOp::fill_rect).empty());
    PointerEvent down = pointer(PointerAction::down, 50);
    EXPECT_FALSE(stage.host.dispatch_pointer(down));
}

TEST(TableColorsTest, PicksEachColourFromThePaletteOfItsKind) {
    struct Case {
        bool dark;
        bool high_contrast;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.dark ? "dark" : "light") + (c.high_contrast ? " high contrast" : ""));
        const ui::graphics::RenderPalette palette = testing::test_palette(c.dark, c.high_contrast);
        vantrel::testing::RecordingCanvas canvas;
        const PaintContext context(canvas, palette, 1, 0, nullptr, nullptr, nullptr, true, false, false, std::nullopt);
        const TableColors colors = table_colors(context);
        const auto slot = [&palette](PaletteColor color) { return palette.color(color); };
        const Color window = slot(PaletteColor::window);
        const auto darker = [&window](int by) {
            return Color{static_cast<std::uint8_t>(std::max(window.red - by, 0)),
                         static_cast<std::uint8_t>(std::max(window.green - by, 0)),
                         static_cast<std::uint8_t>(std::max(window.blue - by, 0))};
        };
        EXPECT_EQ(colors.header, slot(PaletteColor::surface));
        EXPECT_EQ(colors.row, window);
        EXPECT_EQ(colors.row_hover, slot(PaletteColor::surface_hover));
        EXPECT_EQ(colors.row_selected, slot(PaletteColor::accent_subtle));
        if (c.high_contrast) {
            EXPECT_EQ(colors.grid_line, slot(PaletteColor::border));
            EXPECT_EQ(colors.bar_background, slot(PaletteColor::surface));
            EXPECT_EQ(colors.bar_track, slot(PaletteColor::border));
            EXPECT_EQ(colors.bar_thumb, slot(PaletteColor::text_secondary));
            EXPECT_EQ(colors.bar_thumb_dragging, slot(PaletteColor::accent));
        } else if (c.dark) {
            EXPECT_EQ(colors.grid_line, darker(10));
            EXPECT_EQ(colors.bar_background, window);
            EXPECT_EQ(colors.bar_track, darker(6));
            EXPECT_EQ(colors.bar_thumb, slot(PaletteColor::surface_hover));
            EXPECT_EQ(colors.bar_thumb_dragging, slot(PaletteColor::border));
        } else {
            EXPECT_EQ(colors.grid_line, slot(PaletteColor::border));
            EXPECT_EQ(colors.bar_background, slot(PaletteColor::surface_pressed));
            EXPECT_EQ(colors.bar_track, slot(PaletteColor::border));
            EXPECT_EQ(colors.bar_thumb, slot(PaletteColor::surface));
            EXPECT_EQ(colors.bar_thumb_dragging, slot(PaletteColor::surface_hover));
        }
    }
}

// A motion whose owner is a view of the stage, with every distance it hands on recorded.
class ScrollMotionTest : public ::testing::Test {
protected:
    ScrollMotionTest() {
        owner = stage.place(std::make_unique<View>(), {0, 0, 10, 10});
        motion = std::make_unique<ViewportScrollMotion>(*owner, [this](float delta) {
            steps.push_back(delta);
            return true;
        });
    }

    float scrolled() const {
        float sum = 0;
        for (const float step : steps) {
            sum += step;
        }
        return sum;
    }

    WidgetStage stage;
    View* owner = nullptr;
    std::unique_ptr<ViewportScrollMotion> motion;
    std::vector<float> steps;
};

TEST_F(ScrollMotionTest, AnimatesTheDistanceOver150MsEasingOut) {
    ui::animation::AnimationClock& clock = stage.host.clock();
    const auto start = steady_clock::now();
    ASSERT_TRUE(motion->request(48, &clock));
    EXPECT_TRUE(motion->is_running());
    EXPECT_TRUE(steps.empty());
    clock.tick(start + milliseconds(75));
    EXPECT_GT(scrolled(), 24);  // ease-out: more than half way at half time
    EXPECT_LT(scrolled(), 48);
    clock.tick(start + milliseconds(400));
    EXPECT_FLOAT_EQ(scrolled(), 48);
    EXPECT_FALSE(motion->is_running());
}

TEST_F(ScrollMotionTest, AnOppositeRequestBeforeTheFirstStepCancelsTheMotion) {
    ui::animation::AnimationClock& clock = stage.host.clock();
    ASSERT_TRUE(motion->request(48, &clock));
    EXPECT_TRUE(motion->request(-48, &clock));
    EXPECT_FALSE(motion->is_running());
    EXPECT_FALSE(clock.is_animating());
    EXPECT_TRUE(steps.empty());
}

TEST_F(ScrollMotionTest, AnOppositeRequestAfterSomeStepsAnimatesBackWhatWasApplied) {
    ui::animation::AnimationClock& clock = stage.host.clock();
    const auto start = steady_clock::now();
    ASSERT_TRUE(motion->request(48, &clock));
    clock.tick(start + milliseconds(17));  // about 10 DIP in
    const float applied = scrolled();
    EXPECT_NEAR(applied, 10, 0.5);
    ASSERT_TRUE(motion->request(-48, &clock));
    EXPECT_TRUE(motion->is_running());
    clock.tick(steady_clock::now() + milliseconds(400));
    EXPECT_NEAR(scrolled(), 0, 1e-4);
}

TEST_F(ScrollMotionTest, WithoutAClockOrWithAnimationsOffItScrollsAtOnce) {
    EXPECT_TRUE(motion->request(30, nullptr));
    EXPECT_EQ(steps, std::vector<float>{30});
    stage.host.clock().set_animations_enabled(false);
    EXPECT_TRUE(motion->request(-12, &stage.host.clock()));
    EXPECT_EQ(steps, (std::vector<float>{30, -12}));
    EXPECT_FALSE(motion->is_running());
}

TEST_F(ScrollMotionTest, RefusesZeroAndNonFiniteDistances) {
    EXPECT_FALSE(motion->request(0, &stage.host.clock()));
    EXPECT_FALSE(motion->request(NAN, &stage.host.clock()));
    EXPECT_FALSE(motion->request(INFINITY, nullptr));
    EXPECT_TRUE(steps.empty());
}

TEST_F(ScrollMotionTest, AnAnimationLeftOnAPreviousClockNoLongerScrolls) {
    ui::animation::AnimationClock other;
    const auto start = steady_clock::now();
    ASSERT_TRUE(motion->request(48, &other));
    ASSERT_TRUE(motion->request(20, nullptr));
    other.tick(start + milliseconds(400));
    EXPECT_EQ(steps, std::vector<float>{20});
}

TEST_F(ScrollMotionTest, CancelStopsTheAnimationOnItsClock) {
    ui::animation::AnimationClock& clock = stage.host.clock();
    ASSERT_TRUE(motion->request(48, &clock));
    motion->cancel(&clock);
    EXPECT_FALSE(motion->is_running());
    EXPECT_FALSE(clock.is_animating());
}

}  // namespace
}  // namespace win32_ui::modern
