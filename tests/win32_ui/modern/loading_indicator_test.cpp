// The spinner: its ring of dots, its turns on the host's clock, stopping and its semantics.
#include "win32_ui/modern/loading_indicator.h"

#include <chrono>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "widget_stage.h"

namespace win32_ui::modern {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::WidgetStage;
using ui::graphics::CanvasRect;
using ui::graphics::PaletteColor;
using ui::graphics::Size;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;

float radius_of(const CanvasCall& dot) {
    return (dot.rect.right - dot.rect.left) / 2;
}

float distance_from(const CanvasCall& dot, float cx, float cy) {
    return std::hypot((dot.rect.left + dot.rect.right) / 2 - cx, (dot.rect.top + dot.rect.bottom) / 2 - cy);
}

class LoadingIndicatorTest : public ::testing::Test {
protected:
    LoadingIndicator* place(Size size) {
        return stage.place(std::make_unique<LoadingIndicator>(L"Loading", size), {0, 0, size.width, size.height});
    }

    WidgetStage stage;
};

TEST_F(LoadingIndicatorTest, A48DipRingHasItsLeadingDotAtTheTopAndTheTailShrinkingAndFading) {
    place({48, 48});
    const auto& canvas = stage.paint();
    const auto dots = canvas.calls_of(CanvasOp::fill_ellipse);
    ASSERT_EQ(dots.size(), 12u);
    const CanvasCall& faintest = dots.front();
    const CanvasCall& leading = dots.back();
    EXPECT_NEAR(radius_of(leading), 4.08f, 1e-4);
    EXPECT_NEAR(radius_of(faintest), 1.1424f, 1e-4);
    for (const CanvasCall& dot : dots) {
        EXPECT_NEAR(distance_from(dot, 24, 24), 16.32f, 1e-3);
        EXPECT_EQ(dot.color, stage.color(PaletteColor::text));
    }
    EXPECT_NEAR((leading.rect.top + leading.rect.bottom) / 2, 24 - 16.32f, 1e-3);
    EXPECT_NEAR((leading.rect.left + leading.rect.right) / 2, 24, 1e-3);
    EXPECT_FLOAT_EQ(leading.opacity, 1);
    EXPECT_FLOAT_EQ(faintest.opacity, 0.28f);
    // The dot just behind the leader trails counter-clockwise, to its left.
    EXPECT_LT((dots[10].rect.left + dots[10].rect.right) / 2, 24);
}

TEST_F(LoadingIndicatorTest, ATinyRingKeepsItsSmallestDotsAndHighContrastDrawsThemOpaque) {
    place({8, 8});
    const auto dots = stage.paint({.high_contrast = true}).calls_of(CanvasOp::fill_ellipse);
    ASSERT_EQ(dots.size(), 12u);
    EXPECT_FLOAT_EQ(radius_of(dots.back()), 1);
    EXPECT_FLOAT_EQ(radius_of(dots.front()), 0.65f);
    for (const CanvasCall& dot : dots) {
        EXPECT_FLOAT_EQ(dot.opacity, 1);
    }
}

TEST_F(LoadingIndicatorTest, AParentsOpacityScalesEveryDot) {
    place({48, 48});
    stage.host.root()->set_opacity(0.5f);
    const auto dots = stage.paint().calls_of(CanvasOp::fill_ellipse);
    EXPECT_FLOAT_EQ(dots.back().opacity, 0.5f);
    EXPECT_FLOAT_EQ(dots.front().opacity, 0.14f);
}

TEST_F(LoadingIndicatorTest, EachTurnTakes900MsAndThePaintAfterItStartsTheNext) {
    LoadingIndicator* spinner = place({48, 48});
    const auto start = steady_clock::now();
    stage.paint();
    ASSERT_TRUE(stage.host.clock().is_animating());
    stage.host.clock().tick(start + milliseconds(450));
    EXPECT_NEAR(spinner->phase(), 0.5f, 0.02f);
    stage.host.clock().tick(steady_clock::now() + milliseconds(1000));
    EXPECT_FLOAT_EQ(spinner->phase(), 0);
    EXPECT_FALSE(stage.host.clock().is_animating());
    stage.paint();
    EXPECT_TRUE(stage.host.clock().is_animating());
}

TEST_F(LoadingIndicatorTest, StoppingMidTurnCancelsItAndDrawsNothing) {
    LoadingIndicator* spinner = place({48, 48});
    const auto start = steady_clock::now();
    stage.paint();
    stage.host.clock().tick(start + milliseconds(450));
    stage.host.clear_calls();
    spinner->set_running(false);
    EXPECT_FALSE(stage.host.clock().is_animating());
    EXPECT_FLOAT_EQ(spinner->phase(), 0);
    EXPECT_EQ(stage.host.calls().invalidated_rects.size(), 1u);
    EXPECT_EQ(stage.host.calls().semantics_changed, 1);
    EXPECT_TRUE(stage.paint().calls_of(CanvasOp::fill_ellipse).empty());
    EXPECT_FALSE(stage.host.clock().is_animating());

    stage.host.clear_calls();
    spinner->set_running(false);
    EXPECT_EQ(stage.host.calls().total(), 0);
    spinner->set_running(true);
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::fill_ellipse).size(), 12u);
    EXPECT_TRUE(stage.host.clock().is_animating());
}

TEST_F(LoadingIndicatorTest, WithAnimationsOffTheRingStandsStill) {
    place({48, 48});
    stage.host.clock().set_animations_enabled(false);
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::fill_ellipse).size(), 12u);
    EXPECT_FALSE(stage.host.clock().is_animating());
}

TEST_F(LoadingIndicatorTest, IsAnnouncedReadOnlyWhileRunningAndHiddenWhenStopped) {
    LoadingIndicator* spinner = place({48, 48});
    Semantics semantics = spinner->semantics();
    EXPECT_EQ(semantics.role, SemanticsRole::loading_indicator);
    EXPECT_EQ(semantics.name, L"Loading");
    EXPECT_TRUE(semantics.included);
    EXPECT_TRUE(semantics.read_only);
    spinner->set_running(false);
    EXPECT_FALSE(spinner->semantics().included);
}

TEST_F(LoadingIndicatorTest, SitsCentredInItsSlotAtItsHint) {
    auto* spinner = static_cast<LoadingIndicator*>(
        stage.host.root()->add_child(std::make_unique<LoadingIndicator>(L"Loading", Size{48, 48})));
    stage.layout();
    EXPECT_EQ(spinner->bounds(), (ui::graphics::Rect{176, 126, 48, 48}));
}

}  // namespace
}  // namespace win32_ui::modern
