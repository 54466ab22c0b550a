// The Direct2D canvas and session under a real Direct2D: what they draw, the thread's render
// target and its bitmaps, injected device loss and the GDI redraw. Surfaces stay small: Wine's
// DC render target copies the whole DC every frame.
#include "win32_ui/graphics/direct2d_canvas.h"

#include <windows.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "support/graphics/canvas_test_values.h"
#include "support/graphics/dib_surface.h"
#include "support/graphics/fresh_thread.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/direct2d_fault_injection.h"
#include "win32_ui/graphics/direct2d_session.h"
#include "win32_ui/graphics/directwrite_text.h"
#include "win32_ui/graphics/frame_renderer.h"
#include "win32_ui/graphics/image.h"
#include "win32_ui/graphics/thread_graphics.h"

namespace win32_ui::ui::graphics {
namespace {

// The test colours, images and surfaces, and fresh threads: the render target and caches are
// per thread.
using namespace vantrel::testing;

std::unique_ptr<Canvas> direct2d_canvas(const DibSurface& surface) {
    auto canvas = create_canvas(false, surface.dc(), surface.rect(), {});
    if (!canvas) {
        throw std::runtime_error("No Direct2D canvas: see Direct2dGuardTest");
    }
    return canvas;
}

TEST(Direct2dGuardTest, DrawsAndMeasuresWithDirect2dRatherThanFallingBackToGdi) {
    constexpr const char* hint =
        "Direct2D or DirectWrite does not work here, and every Direct2D test would pass on the GDI fallback. The "
        "graphics tests need an X display (Xvfb) started before the Wine prefix's wineserver and wineboot "
        "(scripts/test.sh runs them inside xvfb-run), and the prefix's font replacement \"Segoe UI\" = "
        "\"WenQuanYi Micro Hei\" (HKCU\\Software\\Wine\\Fonts\\Replacements, made by scripts/setup.sh).";
    const DibSurface surface(16, 16, black);
    std::unique_ptr<Canvas> canvas = create_canvas(false, surface.dc(), surface.rect(), {});
    ASSERT_NE(canvas, nullptr) << hint;
    ASSERT_EQ(canvas->backend_kind(), CanvasBackend::direct2d) << hint;
    canvas->fill_rect({0, 0, 16, 16}, red);
    ASSERT_TRUE(canvas->finish()) << hint;
    EXPECT_TRUE(surface.all(red, {0, 0, 16, 16})) << hint;
    const std::optional<Size> hello = measure_text_directwrite(nullptr, L"Hello");
    ASSERT_TRUE(hello.has_value()) << hint;
    EXPECT_GT(hello->width, 0) << hint;
}

class Direct2dCanvasTest : public testing::Test {
protected:
    DibSurface target{64, 48, background};
    const PixelRect whole{0, 0, 64, 48};
};

TEST_F(Direct2dCanvasTest, IsTheDirect2dBackEndSupportingEveryCapability) {
    const auto canvas = direct2d_canvas(target);
    EXPECT_EQ(canvas->backend_kind(), CanvasBackend::direct2d);
    for (const std::uint32_t capability : {0u, 1u, 4u, 64u, 0xFFFFFFFFu}) {
        EXPECT_TRUE(canvas->supports(capability)) << capability;
    }
}

TEST_F(Direct2dCanvasTest, FillsAxisAlignedRectanglesOnWholePixelsExactly) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    canvas->fill_rect({10, 10, 30, 20}, red);
    canvas->fill_rect({40, 10, 50, 21}, green);
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {10, 10, 30, 20}));
    EXPECT_EQ(target.count(red, whole), 200);
    EXPECT_EQ(target.count(green, whole), 110);
    EXPECT_EQ(target.count(background, whole), 0);
}

TEST_F(Direct2dCanvasTest, ShapesFillTheirInsideWithTheExactColour) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    canvas->fill_ellipse({2, 2, 26, 26}, red);
    canvas->fill_rounded_rect({30, 2, 62, 26}, 6, green);
    canvas->fill_triangle({2, 30}, {40, 30}, {2, 46}, blue);
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {8, 8, 20, 20}));
    EXPECT_EQ(target.pixel(3, 3), black);  // outside the ellipse
    EXPECT_TRUE(target.all(green, {33, 5, 59, 23}));
    EXPECT_EQ(target.pixel(30, 2), black);  // cut by the rounded corner
    EXPECT_TRUE(target.all(blue, {4, 32, 12, 40}));
    EXPECT_EQ(target.pixel(38, 45), black);  // beyond the long edge
}

TEST_F(Direct2dCanvasTest, CurvedFiguresAreFilledAlongTheCurve) {
    // A circle of radius 16 about (32, 24) from four cubic arcs.
    constexpr float k = 16 * 0.5523f;
    Path circle;
    circle.move_to({48, 24})
        .cubic_to({48, 24 + k}, {32 + k, 40}, {32, 40})
        .cubic_to({32 - k, 40}, {16, 24 + k}, {16, 24})
        .cubic_to({16, 24 - k}, {32 - k, 8}, {32, 8})
        .cubic_to({32 + k, 8}, {48, 24 - k}, {48, 24})
        .close();
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    canvas->fill_path(circle, red, true);
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {26, 18, 38, 30}));
    EXPECT_EQ(target.pixel(42, 34), red);  // inside the circle, outside the diamond of its end points
    EXPECT_EQ(target.pixel(18, 10), black);
}

TEST_F(Direct2dCanvasTest, FillRulesDecideWhetherTheStarCentreIsFilled) {
    for (const bool nonzero : {true, false}) {
        SCOPED_TRACE(nonzero);
        Path star;
        star.move_to({32, 2}).line_to({45, 46}).line_to({10, 18}).line_to({54, 18}).line_to({19, 46}).close();
        const auto canvas = direct2d_canvas(target);
        canvas->clear(black);
        canvas->fill_path(star, red, nonzero);
        ASSERT_TRUE(canvas->finish());
        EXPECT_EQ(target.pixel(32, 26), nonzero ? red : black);
        EXPECT_EQ(target.pixel(32, 12), red);  // the top point is wound once
    }
}

TEST_F(Direct2dCanvasTest, ClearIsOpaqueWhateverTheOpacityAndStaysInTheClip) {
    const auto canvas = direct2d_canvas(target);
    canvas->set_opacity(0.3f);
    canvas->clear(black);
    canvas->save();
    canvas->clip_rect({10, 10, 20, 20});
    canvas->clear(red);
    canvas->restore();
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {10, 10, 20, 20}));
    EXPECT_EQ(target.count(red, whole), 100);
    EXPECT_EQ(target.count(black, whole), 64 * 48 - 100);
}

// A row scrolled just above a list is clipped by the list and by itself, two clips that do not
// meet: nothing of it shows, also not in the gap between them, where Wine's Direct2D draws when
// given such clips.
TEST_F(Direct2dCanvasTest, ClipsThatDoNotMeetLetNothingThrough) {
    const struct {
        const char* name;
        CanvasRect outer;
        CanvasRect inner;
    } cases[] = {
        {"above", {0, 30, 64, 48}, {0, 4, 64, 20}},
        {"below", {0, 0, 64, 20}, {0, 30, 64, 44}},
        {"left", {40, 0, 64, 48}, {4, 0, 24, 48}},
        {"touching", {0, 24, 64, 48}, {0, 0, 64, 24}},
    };
    for (const auto& c : cases) {
        for (const bool bound_to_outer : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(bound_to_outer ? "a frame of the outer clip's part" : "a frame of the whole target");
            const DibSurface surface(64, 48, background);
            const RECT part{static_cast<LONG>(c.outer.left), static_cast<LONG>(c.outer.top),
                            static_cast<LONG>(c.outer.right), static_cast<LONG>(c.outer.bottom)};
            const auto canvas =
                bound_to_outer ? create_canvas(false, surface.dc(), part, {}) : direct2d_canvas(surface);
            ASSERT_NE(canvas, nullptr);
            canvas->clear(black);
            canvas->save();
            canvas->clip_rect(c.outer);
            canvas->save();
            canvas->clip_rect(c.inner);
            canvas->fill_rect({0, 0, 64, 48}, red);
            TextDrawStyle text;
            text.color = red;
            canvas->draw_text(L"Row", c.inner, text);
            canvas->restore();
            canvas->fill_rect({0, 0, 1, 1}, green);  // the outer clip alone is in force again
            canvas->restore();
            ASSERT_TRUE(canvas->finish());
            EXPECT_EQ(surface.count(red, whole), 0);
            EXPECT_EQ(surface.count(green, whole), c.outer.left == 0 && c.outer.top == 0 ? 1 : 0);
        }
    }
}

TEST_F(Direct2dCanvasTest, FillsBlendWithTheClampedOpacity) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(white);
    canvas->set_opacity(0.3f);
    canvas->fill_rect({10, 10, 20, 20}, black);
    canvas->set_opacity(1.5f);
    canvas->fill_rect({30, 10, 40, 20}, red);
    canvas->set_opacity(-0.2f);
    canvas->fill_rect({50, 10, 60, 20}, red);
    ASSERT_TRUE(canvas->finish());

    const Color blended = target.pixel(15, 15);  // 255 × 0.7 over white
    EXPECT_NEAR(blended.red, 178, 2);
    EXPECT_EQ(blended.red, blended.green);
    EXPECT_TRUE(target.all(red, {30, 10, 40, 20}));
    EXPECT_TRUE(target.all(white, {50, 10, 60, 20}));
}

TEST_F(Direct2dCanvasTest, RestoreUndoesTheClipTransformOpacityAndLayer) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    canvas->save();
    canvas->clip_rect({0, 0, 8, 8});
    canvas->set_transform(Transform::translation(30, 0));
    canvas->set_opacity(0.5f);
    EXPECT_TRUE(canvas->push_layer({0, 0, 64, 48}, 0.5f));
    canvas->restore();
    canvas->fill_rect({20, 20, 30, 30}, red);
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {20, 20, 30, 30}));
    EXPECT_EQ(target.count(red, whole), 100);
}

TEST_F(Direct2dCanvasTest, PopLayerEndsTheClipsPushedInsideItAndEmptyStacksChangeNothing) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    canvas->pop_layer();
    canvas->restore();
    EXPECT_TRUE(canvas->push_layer({0, 0, 64, 48}, 1));
    canvas->clip_rect({0, 0, 8, 8});
    canvas->pop_layer();  // Direct2D pops only in reverse order: the clip goes first
    canvas->fill_rect({20, 20, 30, 30}, red);
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {20, 20, 30, 30}));
}

TEST_F(Direct2dCanvasTest, FinishPopsWhatIsStillPushed) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    canvas->clip_rect({10, 10, 30, 30});
    EXPECT_TRUE(canvas->push_layer({0, 0, 64, 48}, 1));
    canvas->save();
    canvas->clip_rect({0, 0, 64, 48});
    canvas->fill_rect({0, 0, 64, 48}, red);
    ASSERT_TRUE(canvas->finish());

    EXPECT_EQ(target.count(red, whole), 400);
    EXPECT_TRUE(target.all(red, {10, 10, 30, 30}));
    canvas->fill_rect({0, 0, 64, 48}, blue);
    EXPECT_TRUE(canvas->finish());  // the same answer, and nothing more drawn
    EXPECT_EQ(target.count(blue, whole), 0);
}

TEST_F(Direct2dCanvasTest, TransformMovesLaterDrawing) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    canvas->set_transform(Transform::translation(20, 10));
    canvas->fill_rect({0, 0, 10, 10}, red);
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {20, 10, 30, 20}));
    EXPECT_EQ(target.count(red, whole), 100);
}

// A frame of part of a window binds that part alone, in the DC's coordinates as GDI draws.
TEST_F(Direct2dCanvasTest, DrawsInTheTargetsCoordinatesWithinItsRectangle) {
    const auto canvas = create_canvas(false, target.dc(), {24, 16, 64, 48}, {});
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->backend_kind(), CanvasBackend::direct2d);
    canvas->clear(black);
    canvas->fill_rect({20, 10, 40, 20}, red);  // only 24..40 × 16..20 lies in the rectangle
    canvas->save();
    canvas->set_transform(Transform::translation(30, 30));
    canvas->clip_rect({0, 0, 4, 20});
    canvas->fill_rect({0, 0, 10, 10}, green);  // 30..34 × 30..40
    canvas->restore();
    canvas->fill_rect({50, 40, 54, 44}, blue);  // the transform and the clip are gone
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(red, {24, 16, 40, 20}));
    EXPECT_EQ(target.count(red, whole), 64);
    EXPECT_TRUE(target.all(green, {30, 30, 34, 40}));
    EXPECT_EQ(target.count(green, whole), 40);
    EXPECT_TRUE(target.all(blue, {50, 40, 54, 44}));
    EXPECT_TRUE(target.all(black, {40, 16, 64, 30}));
    EXPECT_TRUE(target.all(background, {0, 0, 24, 48}));
    EXPECT_TRUE(target.all(background, {24, 0, 64, 16}));
}

TEST_F(Direct2dCanvasTest, PrimitivesWithNothingToDrawDrawNothing) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    const std::array<Point, 1> one_point{Point{5, 5}};
    canvas->draw_polyline(one_point, red, 3);
    canvas->stroke_path(Path(), red, 3);
    canvas->fill_path(Path(), red, true);
    canvas->draw_text(L"", {0, 0, 64, 48}, {});
    canvas->draw_text(L"Text", {10, 10, 10, 40}, {});
    canvas->draw_image(Image(), {0, 0, 64, 48}, 1, false);
    ASSERT_TRUE(canvas->finish());

    EXPECT_EQ(target.count(black, whole), 64 * 48);
}

TEST_F(Direct2dCanvasTest, ImagesStretchOverTheDestinationAtTheirOpacity) {
    const Image image = solid_image(2, 2, green);
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    canvas->draw_image(image, {10, 10, 30, 30}, 1, false);
    canvas->set_opacity(0.5f);
    canvas->draw_image(image, {40, 10, 50, 20}, 0.5f, true);
    ASSERT_TRUE(canvas->finish());

    EXPECT_TRUE(target.all(green, {10, 10, 30, 30}));
    EXPECT_EQ(target.count(green, whole), 400);
    const Color quarter = target.pixel(45, 15);  // a quarter of green over black
    EXPECT_NEAR(quarter.green, 40, 2);
    EXPECT_NEAR(quarter.red, 5, 2);
}

TEST_F(Direct2dCanvasTest, TextIsDrawnInItsColourAndClippedToItsBox) {
    const auto canvas = direct2d_canvas(target);
    canvas->clear(black);
    TextDrawStyle style;
    style.color = white;
    style.vertical_alignment = VerticalAlignment::centre;
    canvas->draw_text(L"WWWWWWWWWWWWWWWWWWWW", {10, 10, 30, 30}, style);
    ASSERT_TRUE(canvas->finish());

    const int black_in_box = target.count(black, {10, 10, 30, 30});
    EXPECT_LT(black_in_box, 400);                                         // something was drawn in the box
    EXPECT_EQ(target.count(black, whole) - black_in_box, 64 * 48 - 400);  // and nothing outside it
}

TEST_F(Direct2dCanvasTest, OnlyOneSessionOfAThreadIsOpenAtATime) {
    const auto first = direct2d_canvas(target);
    Direct2dSession second(target.dc(), target.rect());
    EXPECT_FALSE(second.is_open());
    EXPECT_FALSE(second.end());
    EXPECT_EQ(create_canvas(false, target.dc(), target.rect(), {}), nullptr);
    EXPECT_TRUE(first->finish());

    auto unfinished = direct2d_canvas(target);
    unfinished->clear(red);
    unfinished.reset();  // ends the frame: what was drawn reaches the DC, and the target is free
    EXPECT_TRUE(target.all(red, whole));

    Direct2dSession third(target.dc(), target.rect());
    EXPECT_TRUE(third.is_open());
    EXPECT_TRUE(third.end());
}

TEST_F(Direct2dCanvasTest, ASessionAloneDrawsAnOwnerDrawnItemFromItsRectanglesCorner) {
    Direct2dSession item(target.dc(), {20, 10, 60, 40});
    ASSERT_TRUE(item.is_open());
    item.clear(to_colorref(black));
    item.fill_rect({0, 0, 10, 10}, to_colorref(red));
    item.fill_rounded_rect({12, 0, 38, 10}, 3, to_colorref(green));
    item.stroke_rounded_rect({12, 12, 38, 28}, 3, to_colorref(white), 1);
    item.fill_triangle({0, 12}, {10, 12}, {5, 20}, to_colorref(blue));
    Direct2dTextStyle text;
    text.color = to_colorref(white);
    item.draw_text(L"Item", {0, 20, 40, 30}, text);
    EXPECT_TRUE(item.end());
    EXPECT_TRUE(item.end());

    EXPECT_TRUE(target.all(red, {20, 10, 30, 20}));
    EXPECT_TRUE(target.all(green, {36, 13, 56, 17}));
    EXPECT_TRUE(target.all(background, {0, 0, 20, 48}));  // outside the item's rectangle
    EXPECT_TRUE(target.all(background, {60, 0, 64, 48}));
}

TEST(Direct2dBitmapCacheTest, AnImageDrawnInTwoFramesIsUploadedOnce) {
    on_fresh_thread([] {
        const DibSurface target(16, 16, background);
        const Image image = solid_image(4, 4, green);
        const Image copy = image;  // shares the pixels, and so the upload
        for (const Image* drawn : {&image, &copy}) {
            const auto canvas = direct2d_canvas(target);
            canvas->draw_image(*drawn, {0, 0, 16, 16}, 1, false);
            ASSERT_TRUE(canvas->finish());
            EXPECT_TRUE(target.all(green, {0, 0, 16, 16}));
        }
        EXPECT_EQ(thread_graphics_statistics().bitmaps, (CacheStatistics{1, 1, 1, 64}));
    });
}

TEST(Direct2dBitmapCacheTest, The129thImageEvictsTheLeastRecentlyDrawn) {
    on_fresh_thread([] {
        const DibSurface target(8, 8, background);
        std::vector<Image> images;
        for (std::uint8_t i = 0; i <= 128; ++i) {
            images.push_back(solid_image(1, 1, {i, 0, 0}));
        }
        const auto canvas = direct2d_canvas(target);
        for (std::size_t i = 0; i < 128; ++i) {
            canvas->draw_image(images[i], {0, 0, 1, 1}, 1, false);
        }
        for (std::size_t i = 1; i < 128; ++i) {
            canvas->draw_image(images[i], {0, 0, 1, 1}, 1, false);
        }
        canvas->draw_image(images[128], {0, 0, 1, 1}, 1, false);  // evicts image 0
        canvas->draw_image(images[1], {0, 0, 1, 1}, 1, false);
        canvas->draw_image(images[0], {0, 0, 1, 1}, 1, false);  // uploaded again
        ASSERT_TRUE(canvas->finish());
        EXPECT_EQ(thread_graphics_statistics().bitmaps, (CacheStatistics{128, 128, 130, 128 * 4}));
    });
}

TEST(Direct2dBitmapCacheTest, AnImageAbove64MiBIsUploadedForEveryDraw) {
    on_fresh_thread([] {
        const DibSurface target(8, 8, background);
        const Image large = solid_image(4, 4097, green, 16384);  // 4097 rows of 16 KiB: just above 64 MiB
        for (int frame = 0; frame < 2; ++frame) {
            const auto canvas = direct2d_canvas(target);
            canvas->draw_image(large, {0, 0, 8, 8}, 1, false);
            ASSERT_TRUE(canvas->finish());
        }
        EXPECT_EQ(target.pixel(4, 4), green);
        EXPECT_EQ(thread_graphics_statistics().bitmaps, (CacheStatistics{0, 0, 2, 0}));
    });
}

TEST(Direct2dDeviceLossTest, AfterBindDcAnswersRecreateTheNextSessionMakesANewTargetAndBitmaps) {
    on_fresh_thread([] {
        const DibSurface target(8, 8, background);
        const Image image = solid_image(2, 2, green);
        const auto draw_image_frame = [&] {
            const auto canvas = direct2d_canvas(target);
            canvas->draw_image(image, {0, 0, 8, 8}, 1, false);
            return canvas->finish();
        };
        ASSERT_TRUE(draw_image_frame());
        EXPECT_EQ(thread_graphics_statistics().target_generation, 1u);

        inject_recreate_target(Direct2dCall::bind_dc);
        EXPECT_EQ(create_canvas(false, target.dc(), target.rect(), {}), nullptr);
        EXPECT_EQ(thread_graphics_statistics().bitmaps.entries, 0u);

        ASSERT_TRUE(draw_image_frame());
        const ThreadGraphicsStatistics after = thread_graphics_statistics();
        EXPECT_EQ(after.target_generation, 2u);
        EXPECT_EQ(after.bitmaps, (CacheStatistics{1, 0, 2, 16}));  // not the old target's bitmap
    });
}

TEST(Direct2dDeviceLossTest, AfterEndDrawAnswersRecreateGdiRedrawsTheFrame) {
    on_fresh_thread([] {
        const DibSurface target(8, 8, background);
        const Image image = solid_image(2, 2, green);
        const FrameRenderResult result = render_with_fallback(0, [&](bool use_gdi) {
            const auto canvas = create_canvas(use_gdi, target.dc(), target.rect(), {});
            if (!canvas) {
                return false;
            }
            if (!use_gdi) {
                canvas->draw_image(image, {0, 0, 8, 8}, 1, false);
                inject_recreate_target(Direct2dCall::end_draw);
            }
            canvas->clear(use_gdi ? blue : red);
            return canvas->finish();
        });
        EXPECT_EQ(result, (FrameRenderResult{true, CanvasBackend::gdi, 2}));
        EXPECT_TRUE(target.all(blue, {0, 0, 8, 8}));
        EXPECT_EQ(thread_graphics_statistics().bitmaps.entries, 0u);  // dropped with the target

        direct2d_canvas(target)->finish();
        EXPECT_EQ(thread_graphics_statistics().target_generation, 2u);
    });
}

TEST(Direct2dDeviceLossTest, ALostDeviceOnABrushBitmapOrTextDropsTheTarget) {
    for (const Direct2dCall call :
         {Direct2dCall::brush, Direct2dCall::bitmap, Direct2dCall::text_format, Direct2dCall::text_layout}) {
        SCOPED_TRACE(static_cast<int>(call));
        on_fresh_thread([call] {
            const DibSurface target(8, 8, background);
            const Image image = solid_image(2, 2, green);
            ASSERT_TRUE(direct2d_canvas(target)->finish());

            inject_recreate_target(call);
            auto canvas = create_canvas(false, target.dc(), target.rect(), {});
            if (call == Direct2dCall::brush) {
                EXPECT_EQ(canvas, nullptr);
            } else {
                ASSERT_NE(canvas, nullptr);
                canvas->draw_image(image, {0, 0, 8, 8}, 1, false);
                canvas->draw_text(L"Text", {0, 0, 8, 8}, {});
                EXPECT_FALSE(canvas->finish());
            }
            canvas.reset();

            EXPECT_TRUE(direct2d_canvas(target)->finish());
            EXPECT_EQ(thread_graphics_statistics().target_generation, 2u);
        });
    }
}

}  // namespace
}  // namespace win32_ui::ui::graphics
