// The render tool's panel scene, drawn with the GDI canvas: every column and bar where the
// grid and the stack put it, on the window colour.
#include <memory>

#include <gtest/gtest.h>

#include "support/graphics/dib_surface.h"
#include "support/render_scene/scenes.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/palette.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;
using vantrel::testing::DibSurface;

TEST(ViewsSceneTest, ColumnsAndBarsFillTheirLaidOutRectanglesOnTheWindowColour) {
    const ui::graphics::RenderPalette palette =
        ui::graphics::make_render_palette(ui::graphics::light_palette(ui::graphics::default_accent));
    const DibSurface surface(640, 400, {});
    std::unique_ptr<ui::graphics::Canvas> canvas = ui::graphics::create_canvas(true, surface.dc(), surface.rect(), {});
    ASSERT_NE(canvas, nullptr);
    vantrel::render_scene::draw_views(*canvas, palette);
    ASSERT_TRUE(canvas->finish());

    const struct {
        PixelRect area;
        PaletteColor color;
    } regions[] = {
        {{0, 0, 100, 40}, PaletteColor::accent},     {{100, 0, 110, 40}, PaletteColor::window},
        {{110, 0, 210, 40}, PaletteColor::danger},   {{210, 0, 220, 40}, PaletteColor::window},
        {{220, 0, 520, 40}, PaletteColor::text},     {{520, 0, 640, 60}, PaletteColor::window},
        {{0, 40, 640, 60}, PaletteColor::window},    {{0, 60, 100, 70}, PaletteColor::accent},
        {{0, 70, 100, 78}, PaletteColor::window},    {{0, 78, 100, 93}, PaletteColor::danger},
        {{0, 93, 100, 101}, PaletteColor::window},   {{0, 101, 100, 126}, PaletteColor::text},
        {{100, 60, 640, 400}, PaletteColor::window}, {{0, 126, 100, 400}, PaletteColor::window},
    };
    for (const auto& region : regions) {
        EXPECT_TRUE(surface.all(palette.color(region.color), region.area))
            << region.area.left << ", " << region.area.top << ", " << region.area.right << ", " << region.area.bottom;
    }
}

}  // namespace
}  // namespace win32_ui::modern
