#include "win32_ui/graphics/gdi_canvas.h"

#include <windows.h>

#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "support/graphics/canvas_test_values.h"
#include "support/graphics/dib_surface.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/image.h"

namespace win32_ui::ui::graphics {
namespace {

using namespace vantrel::testing;  // the test colours, images and surfaces

class GdiCanvasTest : public testing::Test {
protected:
    std::unique_ptr<Canvas> open_canvas(FontList fonts = {}) {
        auto canvas = create_canvas(true, target.dc(), target.rect(), fonts);
        EXPECT_NE(canvas, nullptr);
        return canvas;
    }
    DibSurface target{100, 60, background};
    const PixelRect whole{0, 0, 100, 60};
};

TEST_F(GdiCanvasTest, CreateCanvasRefusesANullDcAndEmptyRectangles) {
    const struct {
        HDC dc;
        RECT rect;
    } cases[] = {{nullptr, {0, 0, 10, 10}},
                 {target.dc(), {0, 0, 0, 10}},
                 {target.dc(), {0, 0, 10, 0}},
                 {target.dc(), {10, 0, 5, 10}}};
    for (const auto& c : cases) {
        for (const bool use_gdi : {true, false}) {
            EXPECT_EQ(create_canvas(use_gdi, c.dc, c.rect, {}), nullptr)
                << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom << " gdi "
                << use_gdi;
        }
    }
}

TEST_F(GdiCanvasTest, IsTheGdiBackEndWithItsFourCapabilities) {
    const auto canvas = open_canvas();
    EXPECT_EQ(canvas->backend_kind(), CanvasBackend::gdi);
    for (const std::uint32_t capability : {4u, 8u, 16u, 32u}) {
        EXPECT_TRUE(canvas->supports(capability)) << capability;
    }
    for (const std::uint32_t capability : {0u, 1u, 2u, 3u, 5u, 64u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(canvas->supports(capability)) << capability;
    }
}

TEST_F(GdiCanvasTest, FillsWholePixelsWithoutRightAndBottomEdges) {
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->fill_rect({10, 10, 30, 20}, red);
    canvas->fill_rect({39.5f, 10.4f, 50.49f, 20.5f}, green);  // rounds to 40, 10, 50, 21
    canvas->set_opacity(0.2f);                                // fills ignore the opacity
    canvas->fill_triangle({60, 10}, {90, 10}, {60, 40}, blue);
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {10, 10, 30, 20}));
    EXPECT_EQ(target.count(red, whole), 200);
    EXPECT_TRUE(target.all(green, {40, 10, 50, 21}));
    EXPECT_EQ(target.count(green, whole), 110);
    EXPECT_TRUE(target.all(blue, {61, 11, 70, 20}));
    EXPECT_EQ(target.pixel(89, 39), black);
    EXPECT_EQ(target.count(background, whole), 0);  // the clear reached every pixel
}

TEST_F(GdiCanvasTest, ShapesFillTheirInsideWithTheExactColour) {
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->fill_ellipse({10, 10, 40, 40}, red);
    canvas->fill_rounded_rect({50, 10, 90, 40}, 6, green);
    canvas->fill_rounded_rect({10, 45, 30, 58}, 0.2f, blue);  // a 1 × 1 corner: square corners
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {20, 20, 30, 30}));
    EXPECT_EQ(target.pixel(11, 11), black);  // outside the ellipse
    EXPECT_TRUE(target.all(green, {53, 13, 87, 37}));
    EXPECT_EQ(target.pixel(50, 10), black);  // cut by the rounded corner
    EXPECT_EQ(target.pixel(10, 45), blue);
}

TEST_F(GdiCanvasTest, PenWidthsRoundToWholePixelsOfAtLeastOne) {
    const struct {
        float width;
        int rows;
    } cases[] = {{0.4f, 1}, {1, 1}, {2.5f, 3}, {4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        target.fill(background);
        const auto canvas = open_canvas();
        canvas->clear(black);
        canvas->draw_line({10, 30}, {90, 30}, white, c.width);
        ASSERT_TRUE(canvas->finish());
        EXPECT_EQ(target.count(white, {50, 0, 51, 60}), c.rows);
        EXPECT_EQ(target.pixel(50, 30), white);
    }
}

TEST_F(GdiCanvasTest, StrokesAndPolylinesDrawOnlyTheirOutline) {
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->stroke_rounded_rect({10, 10, 40, 40}, 4, white, 1);
    canvas->stroke_ellipse({50, 10, 80, 40}, white, 2);
    const std::array<Point, 3> points{Point{85, 10}, Point{95, 10}, Point{95, 50}};
    canvas->draw_polyline(points, red, 1);
    ASSERT_TRUE(canvas->finish());

    EXPECT_EQ(target.pixel(25, 10), white);
    EXPECT_TRUE(target.all(black, {12, 12, 38, 38}));  // not filled
    EXPECT_TRUE(target.all(black, {60, 20, 70, 30}));
    EXPECT_EQ(target.pixel(90, 10), red);
    EXPECT_EQ(target.pixel(95, 30), red);
    EXPECT_EQ(target.pixel(90, 30), black);  // an open polyline: no closing edge
}

TEST_F(GdiCanvasTest, StarFollowsTheFillRule) {
    // A five-pointed star drawn in one stroke: its centre is wound twice.
    Path star;
    star.move_to({50, 5}).line_to({62, 55}).line_to({20, 22}).line_to({80, 22}).line_to({38, 55}).close();
    const struct {
        bool nonzero;
        Color centre;
    } cases[] = {{true, red}, {false, black}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nonzero);
        const auto canvas = open_canvas();
        canvas->clear(black);
        canvas->fill_path(star, red, c.nonzero);
        ASSERT_TRUE(canvas->finish());
        EXPECT_EQ(target.pixel(50, 32), c.centre);
        EXPECT_EQ(target.pixel(50, 12), red);  // a point: wound once
        EXPECT_EQ(target.pixel(5, 5), black);
    }
}

TEST_F(GdiCanvasTest, PathSegmentsOutsideAFigureAreIgnored) {
    Path plain;
    plain.move_to({10, 10}).line_to({60, 10}).line_to({10, 50}).close();
    Path stray;
    stray.line_to({90, 55}).move_to({10, 10}).line_to({60, 10}).line_to({10, 50}).close().cubic_to({90, 0}, {90, 60},
                                                                                                   {95, 30});
    std::vector<std::uint32_t> drawn[2];
    for (const Path* path : {&plain, &stray}) {
        const auto canvas = open_canvas();
        canvas->clear(black);
        canvas->fill_path(*path, green, true);
        canvas->stroke_path(*path, white, 1);
        ASSERT_TRUE(canvas->finish());
        const auto pixels = target.pixels();
        drawn[path == &stray].assign(pixels.begin(), pixels.end());
    }
    EXPECT_EQ(target.pixel(20, 15), green);
    EXPECT_TRUE(drawn[0] == drawn[1]);
}

TEST_F(GdiCanvasTest, CubicPathsStrokeThroughTheirEnds) {
    Path curve;
    curve.move_to({10, 50}).cubic_to({30, 0}, {70, 0}, {90, 50});
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->stroke_path(curve, white, 1);
    ASSERT_TRUE(canvas->finish());
    EXPECT_EQ(target.pixel(10, 50), white);
    EXPECT_EQ(target.count(white, {49, 0, 52, 60}) > 0, true);  // the apex, near y = 12
    EXPECT_TRUE(target.all(black, {40, 30, 60, 45}));           // nothing under the curve
}

TEST_F(GdiCanvasTest, NothingDrawnMeansNothingCopied) {
    const std::array<Point, 1> one_point{Point{5, 5}};
    const auto canvas = open_canvas();
    canvas->draw_polyline(one_point, red, 1);
    canvas->stroke_path(Path(), red, 1);
    canvas->fill_path(Path(), red, true);
    canvas->draw_text(L"", {0, 0, 100, 60}, {});
    canvas->draw_image(Image(), {0, 0, 100, 60}, 1, false);
    canvas->restore();    // on an empty stack: nothing
    canvas->pop_layer();  // likewise
    EXPECT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(background, whole));
}

TEST_F(GdiCanvasTest, ClipBeforeTheFirstDrawingLimitsTheCopy) {
    const auto canvas = open_canvas();
    canvas->save();
    canvas->clip_rect({10, 10, 50, 50});
    canvas->fill_rect({0, 0, 100, 60}, red);  // the first drawing fixes the copied area
    canvas->restore();
    canvas->fill_rect({0, 0, 100, 60}, green);  // reaches the buffer, but only the clip is copied
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(green, {10, 10, 50, 50}));
    EXPECT_EQ(target.count(background, whole), 100 * 60 - 40 * 40);
}

TEST_F(GdiCanvasTest, ClipAfterTheFirstDrawingDoesNotLimitTheCopy) {
    const auto canvas = open_canvas();
    canvas->clear(red);
    canvas->clip_rect({10, 10, 50, 50});
    canvas->fill_rect({0, 0, 100, 60}, green);
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(green, {10, 10, 50, 50}));
    EXPECT_EQ(target.count(red, whole), 100 * 60 - 40 * 40);
}

TEST_F(GdiCanvasTest, CopiedAreaFollowsClipsInUntransformedCoordinates) {
    // The drawing clip is transformed, the copied area is not: the host clips before it
    // transforms, so the two agree there.
    const auto canvas = open_canvas();
    canvas->set_transform(Transform::scale(2, 2));
    canvas->clip_rect({0, 0, 20, 20});  // draws in 0..40, copies 0..20
    canvas->fill_rect({0, 0, 50, 30}, red);
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(red, {0, 0, 20, 20}));
    EXPECT_EQ(target.count(background, whole), 100 * 60 - 20 * 20);
}

TEST_F(GdiCanvasTest, EmptyTargetClipBoxCopiesNothingAndSucceeds) {
    const vantrel::UniqueRegion nothing(CreateRectRgn(0, 0, 0, 0));
    ASSERT_EQ(SelectClipRgn(target.dc(), nothing.get()), NULLREGION);
    const auto canvas = open_canvas();
    canvas->clear(red);
    EXPECT_TRUE(canvas->finish());
    SelectClipRgn(target.dc(), nullptr);
    EXPECT_TRUE(target.all(background, whole));
}

TEST_F(GdiCanvasTest, TargetClipBoxLimitsTheCopy) {
    const vantrel::UniqueRegion left_half(CreateRectRgn(0, 0, 50, 60));
    SelectClipRgn(target.dc(), left_half.get());
    const auto canvas = open_canvas();
    canvas->clear(red);
    EXPECT_TRUE(canvas->finish());
    SelectClipRgn(target.dc(), nullptr);
    EXPECT_TRUE(target.all(red, {0, 0, 50, 60}));
    EXPECT_TRUE(target.all(background, {50, 0, 100, 60}));
}

TEST_F(GdiCanvasTest, DrawsInTheTargetsCoordinatesWithinItsRectangle) {
    // A canvas for the lower right part of the DC: its origin stays the DC's.
    const auto canvas = create_canvas(true, target.dc(), {40, 20, 100, 60}, {});
    ASSERT_NE(canvas, nullptr);
    canvas->clear(black);
    canvas->fill_rect({30, 10, 60, 30}, red);  // only 40..60 × 20..30 lies in the rectangle
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(red, {40, 20, 60, 30}));
    EXPECT_EQ(target.count(red, whole), 200);
    EXPECT_TRUE(target.all(black, {60, 20, 100, 60}));
    EXPECT_TRUE(target.all(background, {0, 0, 40, 60}));
}

TEST_F(GdiCanvasTest, ClearFillsTheClipWhateverTheTransform) {
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->save();
    canvas->set_transform(Transform::rotation(30, {50, 30}));
    canvas->clear(red);
    canvas->restore();
    canvas->clip_rect({0, 0, 30, 60});
    canvas->clear(green);
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(green, {0, 0, 30, 60}));
    EXPECT_TRUE(target.all(red, {30, 0, 100, 60}));
}

TEST_F(GdiCanvasTest, TransformMovesDrawingUntilRestored) {
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->save();
    canvas->set_transform(Transform::translation(50, 20));
    canvas->fill_rect({0, 0, 10, 10}, red);
    canvas->set_transform(Transform::scale(2, 2));  // replaces, does not combine
    canvas->fill_rect({0, 0, 5, 5}, green);
    canvas->restore();
    canvas->fill_rect({90, 50, 100, 60}, blue);
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(red, {50, 20, 60, 30}));
    EXPECT_TRUE(target.all(green, {0, 0, 10, 10}));
    EXPECT_TRUE(target.all(blue, {90, 50, 100, 60}));
    EXPECT_EQ(target.count(red, whole), 100);
}

TEST_F(GdiCanvasTest, RectangleTurnsWithARotation) {
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->save();
    canvas->clip_rect({20, 0, 80, 60});
    canvas->set_transform(Transform::rotation(45, {50, 30}));
    canvas->fill_rect({30, 10, 70, 50}, red);  // a diamond about the centre, clipped left and right
    canvas->restore();
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(red, {45, 25, 55, 35}));
    EXPECT_TRUE(target.all(black, {20, 0, 26, 6}));  // the unturned square's corners stay empty
    EXPECT_TRUE(target.all(black, {74, 54, 80, 60}));
    EXPECT_TRUE(target.all(black, {0, 0, 20, 60}));  // outside the clip
}

TEST_F(GdiCanvasTest, ImageAlphaIsOpacityTimesCanvasOpacity) {
    const Image image = solid_image(1, 1, white);
    const struct {
        float opacity;
        float canvas_opacity;
        std::uint8_t value;
    } cases[] = {{0.5f, 0.5f, 64}, {1, 1, 255}, {0.5f, 1, 128}, {1, 1.5f, 255}, {1, -0.2f, 0}, {2, 0.25f, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opacity << " x " << c.canvas_opacity);
        const auto canvas = open_canvas();
        canvas->clear(black);
        canvas->set_opacity(c.canvas_opacity);
        canvas->draw_image(image, {10, 10, 30, 30}, c.opacity, false);
        ASSERT_TRUE(canvas->finish());
        EXPECT_TRUE(target.all({c.value, c.value, c.value}, {10, 10, 30, 30}));
        EXPECT_TRUE(target.all(black, {30, 0, 100, 60}));
    }
}

TEST_F(GdiCanvasTest, NearestNeighbourKeepsEachSourcePixelWhole) {
    const std::uint8_t pixels[] = {40,  30, 200, 255, 60,  160, 20,  255,   // red, green
                                   210, 60, 30,  255, 255, 255, 255, 255};  // blue, white
    Image image;
    ASSERT_EQ(Image::from_pixels(2, 2, 8, pixels, image), S_OK);
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->draw_image(image, {10, 10, 50, 50}, 1, false);
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all(red, {10, 10, 30, 30}));
    EXPECT_TRUE(target.all(green, {30, 10, 50, 30}));
    EXPECT_TRUE(target.all(blue, {10, 30, 30, 50}));
    EXPECT_TRUE(target.all(white, {30, 30, 50, 50}));
}

TEST_F(GdiCanvasTest, LayerIsEmulatedWithClipAndImageOpacity) {
    const Image image = solid_image(1, 1, white);
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->set_opacity(1);
    EXPECT_FALSE(canvas->push_layer({0, 0, 50, 60}, 0.5f));
    canvas->draw_image(image, {0, 0, 100, 40}, 1, false);
    canvas->fill_rect({0, 40, 100, 50}, red);  // fills ignore the opacity, not the clip
    canvas->pop_layer();
    canvas->draw_image(image, {0, 50, 100, 60}, 1, false);  // opacity and clip restored
    ASSERT_TRUE(canvas->finish());
    EXPECT_TRUE(target.all({128, 128, 128}, {0, 0, 50, 40}));
    EXPECT_TRUE(target.all(black, {50, 0, 100, 40}));
    EXPECT_TRUE(target.all(red, {0, 40, 50, 50}));
    EXPECT_TRUE(target.all(black, {50, 40, 100, 50}));
    EXPECT_TRUE(target.all(white, {0, 50, 100, 60}));
}

TEST_F(GdiCanvasTest, SaveAndRestoreNest) {
    const auto canvas = open_canvas();
    canvas->clear(black);
    canvas->save();
    canvas->clip_rect({0, 0, 80, 60});
    canvas->save();
    canvas->clip_rect({0, 0, 20, 60});
    canvas->fill_rect({0, 0, 100, 10}, red);
    canvas->restore();
    canvas->fill_rect({0, 10, 100, 20}, green);
    canvas->restore();
    canvas->fill_rect({0, 20, 100, 30}, blue);
    ASSERT_TRUE(canvas->finish());
    EXPECT_EQ(target.count(red, whole), 20 * 10);
    EXPECT_EQ(target.count(green, whole), 80 * 10);
    EXPECT_EQ(target.count(blue, whole), 100 * 10);
}

TEST_F(GdiCanvasTest, SecondFinishAnswersTheSameAndDrawsNothing) {
    const auto canvas = open_canvas();
    canvas->fill_rect({0, 0, 10, 10}, red);
    EXPECT_TRUE(canvas->finish());
    canvas->fill_rect({20, 20, 30, 30}, green);
    canvas->clear(green);
    EXPECT_TRUE(canvas->finish());
    EXPECT_EQ(target.count(red, whole), 100);
    EXPECT_EQ(target.count(green, whole), 0);
}

TEST_F(GdiCanvasTest, DestroyingAnOpenCanvasStillCopiesTheDrawing) {
    open_canvas()->fill_rect({0, 0, 10, 10}, red);
    EXPECT_EQ(target.count(red, whole), 100);
}

class GdiCanvasTextTest : public GdiCanvasTest {
protected:
    GdiCanvasTextTest()
        : font_(CreateFontW(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI")) {}

    // Draws the text and answers where it landed: pixels in the left and in the right half.
    std::pair<int, int> draw(std::wstring_view text, const TextDrawStyle& style) {
        target.fill(background);
        const HFONT fonts[] = {font_.get()};
        const auto canvas = open_canvas(fonts);
        canvas->clear(black);
        canvas->draw_text(text, {0, 0, 100, 60}, style);
        EXPECT_TRUE(canvas->finish());
        return {100 * 60 / 2 - target.count(black, {0, 0, 50, 60}),
                100 * 60 / 2 - target.count(black, {50, 0, 100, 60})};
    }

    vantrel::UniqueFont font_;
};

TEST_F(GdiCanvasTextTest, AlignmentFollowsTheDirection) {
    const struct {
        HorizontalAlignment alignment;
        TextDirection direction;
        bool on_the_left;
    } cases[] = {
        {HorizontalAlignment::leading, TextDirection::left_to_right, true},
        {HorizontalAlignment::trailing, TextDirection::left_to_right, false},
        {HorizontalAlignment::leading, TextDirection::right_to_left, false},
        {HorizontalAlignment::trailing, TextDirection::right_to_left, true},  // drawn left-aligned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "alignment " << static_cast<int>(c.alignment) << ", direction "
                                        << static_cast<int>(c.direction));
        TextDrawStyle style{1, white, c.alignment, VerticalAlignment::top, true, false, c.direction};
        const auto [left, right] = draw(L"ab", style);
        EXPECT_GT(c.on_the_left ? left : right, 0);
        EXPECT_EQ(c.on_the_left ? right : left, 0);
    }
}

TEST_F(GdiCanvasTextTest, TextStaysInsideItsRectangle) {
    target.fill(background);
    const HFONT fonts[] = {font_.get()};
    const auto canvas = open_canvas(fonts);
    canvas->clear(black);
    TextDrawStyle style{1,    white, HorizontalAlignment::leading, VerticalAlignment::top,
                        true, false, TextDirection::left_to_right};
    canvas->draw_text(L"A long line that cannot fit", {10, 10, 60, 40}, style);
    ASSERT_TRUE(canvas->finish());
    EXPECT_LT(target.count(black, {10, 10, 60, 40}), 50 * 30);
    EXPECT_TRUE(target.all(black, {60, 0, 100, 60}));
    EXPECT_TRUE(target.all(black, {0, 40, 100, 60}));
}

// GDI centres and bottom-aligns only single lines by itself; wrapped text must land where
// Direct2D puts it too, or a header title sits at the top under one back end only.
TEST_F(GdiCanvasTextTest, WrappedTextFollowsTheVerticalAlignment) {
    const struct {
        VerticalAlignment alignment;
        int first_ink_row_at_least;
        int last_ink_row_below;
    } cases[] = {
        {VerticalAlignment::top, 0, 30},
        {VerticalAlignment::centre, 15, 45},
        {VerticalAlignment::bottom, 30, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        target.fill(background);
        const HFONT fonts[] = {font_.get()};
        const auto canvas = open_canvas(fonts);
        canvas->clear(black);
        TextDrawStyle style{1,     white, HorizontalAlignment::leading, c.alignment,
                            false, false, TextDirection::left_to_right};
        canvas->draw_text(L"ab", {0, 0, 100, 60}, style);
        ASSERT_TRUE(canvas->finish());
        EXPECT_TRUE(target.all(black, {0, 0, 100, c.first_ink_row_at_least}));
        EXPECT_TRUE(target.all(black, {0, c.last_ink_row_below, 100, 60}));
    }
}

}  // namespace
}  // namespace win32_ui::ui::graphics
