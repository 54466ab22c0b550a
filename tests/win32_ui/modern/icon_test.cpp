// Glyphs and the icon widget: where the shapes go in the glyph square and how icons colour them.
#include "win32_ui/modern/icon.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "widget_stage.h"

namespace win32_ui::modern {
namespace {

using testing::WidgetStage;
using ui::graphics::CanvasRect;
using ui::graphics::PaletteColor;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;

TEST(IconTest, TheHelpGlyphCentresItsMarkInTheWholeRectangleAndItsCircleInTheSquare) {
    WidgetStage stage;
    stage.place(std::make_unique<Icon>(IconGlyph::help), {10, 10, 80, 40});
    const auto& canvas = stage.paint();
    const auto circles = canvas.calls_of(CanvasOp::stroke_ellipse);
    ASSERT_EQ(circles.size(), 1u);
    // The square is 40 on a side about (50, 30): the radius is 0.38 of it.
    EXPECT_FLOAT_EQ(circles[0].rect.left, 50 - 15.2f);
    EXPECT_FLOAT_EQ(circles[0].rect.right, 50 + 15.2f);
    EXPECT_FLOAT_EQ(circles[0].rect.top, 30 - 15.2f);
    const auto texts = canvas.calls_of(CanvasOp::draw_text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, L"?");
    EXPECT_EQ(texts[0].rect, (CanvasRect{10, 10, 90, 50}));
    EXPECT_EQ(texts[0].text_style.font, 5u);
    EXPECT_EQ(texts[0].text_style.horizontal_alignment, ui::graphics::HorizontalAlignment::centre);
    EXPECT_EQ(texts[0].text_style.vertical_alignment, ui::graphics::VerticalAlignment::centre);
}

TEST(IconTest, TheCornersGlyphStaysWithinItsSquareInAWideRectangle) {
    WidgetStage stage;
    stage.place(std::make_unique<Icon>(IconGlyph::corners), {0, 0, 40, 20});
    const auto lines = stage.paint().calls_of(CanvasOp::draw_line);
    ASSERT_EQ(lines.size(), 8u);
    // 0.34 × 20 either side of the centre (20, 10): a square 13.6 on a side.
    for (const CanvasCall& line : lines) {
        for (const float x : {line.rect.left, line.rect.right}) {
            EXPECT_GE(x, 20 - 6.8f - 1e-4f);
            EXPECT_LE(x, 20 + 6.8f + 1e-4f);
        }
        for (const float y : {line.rect.top, line.rect.bottom}) {
            EXPECT_GE(y, 10 - 6.8f - 1e-4f);
            EXPECT_LE(y, 10 + 6.8f + 1e-4f);
        }
    }
}

TEST(IconTest, EveryGlyphDrawsItsShapesInTheTextColourAndUnknownOnesNothing) {
    const struct {
        IconGlyph glyph;
        std::size_t lines;
        std::size_t outlines;  // ellipses and frames
        std::size_t dots;
    } cases[] = {
        {IconGlyph::none, 0, 0, 0},
        {IconGlyph::monitor, 2, 1, 0},
        {IconGlyph::corners, 8, 0, 0},
        {IconGlyph::sun, 8, 1, 0},
        {IconGlyph::help, 0, 1, 0},
        {IconGlyph::folder, 3, 1, 0},
        {IconGlyph::camera, 2, 2, 0},
        {IconGlyph::spoked_circle, 3, 1, 0},
        {IconGlyph::two_dots, 0, 1, 2},
        {IconGlyph::person, 5, 1, 0},
        {static_cast<IconGlyph>(10), 0, 0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.glyph));
        WidgetStage stage;
        Icon* icon = stage.place(std::make_unique<Icon>(test.glyph), {0, 0, 32, 32});
        const auto& canvas = stage.paint();
        const auto lines = canvas.calls_of(CanvasOp::draw_line);
        EXPECT_EQ(lines.size(), test.lines);
        EXPECT_EQ(
            canvas.calls_of(CanvasOp::stroke_ellipse).size() + canvas.calls_of(CanvasOp::stroke_rounded_rect).size(),
            test.outlines);
        EXPECT_EQ(canvas.calls_of(CanvasOp::fill_ellipse).size(), test.dots);
        for (const CanvasCall& line : lines) {
            EXPECT_EQ(line.color, stage.color(PaletteColor::text));
            EXPECT_FLOAT_EQ(line.value, 1.5f);
        }
        icon->set_enabled(false);
        for (const CanvasCall& line : stage.paint().calls_of(CanvasOp::draw_line)) {
            EXPECT_EQ(line.color, stage.color(PaletteColor::text_disabled));
        }
    }
}

TEST(IconTest, ChangingTheGlyphRepaintsWithoutALayoutPass) {
    WidgetStage stage;
    Icon* icon = stage.place(std::make_unique<Icon>(IconGlyph::sun), {0, 0, 32, 32});
    stage.host.clear_calls();
    icon->set_glyph(IconGlyph::sun);
    EXPECT_EQ(stage.host.calls().total(), 0);
    icon->set_glyph(IconGlyph::person);
    EXPECT_EQ(stage.host.calls().invalidated_rects.size(), 1u);
    EXPECT_EQ(stage.host.calls().invalidate_layout, 0);
    EXPECT_EQ(Icon(IconGlyph::sun).measure({0, 0, 100, 100}, {}), (ui::graphics::Size{32, 32}));
}

}  // namespace
}  // namespace win32_ui::modern
