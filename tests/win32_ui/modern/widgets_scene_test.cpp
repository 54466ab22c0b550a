// The render tool's widget scene, drawn with the GDI canvas in the light and the high-contrast
// theme: where the widgets went and which palette colours they show.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/graphics/dib_surface.h"
#include "support/render_scene/scenes.h"
#include "support/render_scene/surface_fonts.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/palette.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::Color;
using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;
using ui::graphics::RenderPalette;
using vantrel::testing::DibSurface;

constexpr int width = 800;
constexpr int height = 560;

// The scene drawn once into a surface, with its placements by name.
struct DrawnScene {
    explicit DrawnScene(const RenderPalette& palette, bool right_to_left = false) : surface(width, height, {}) {
        std::unique_ptr<ui::graphics::Canvas> canvas =
            ui::graphics::create_canvas(true, surface.dc(), surface.rect(), fonts.handles());
        EXPECT_NE(canvas, nullptr);
        if (!canvas) {
            return;
        }
        for (const auto& placed :
             vantrel::render_scene::draw_widgets(*canvas, palette, {width, height}, right_to_left)) {
            const auto& b = placed.bounds;
            places[placed.name] = {static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)),
                                   static_cast<int>(std::lround(b.x + b.width)),
                                   static_cast<int>(std::lround(b.y + b.height))};
        }
        EXPECT_TRUE(canvas->finish());
    }

    double share(Color color, const PixelRect& area) const {
        const double pixels = double(area.right - area.left) * (area.bottom - area.top);
        return surface.count(color, area) / pixels;
    }

    vantrel::render_scene::SurfaceFonts fonts;
    DibSurface surface;
    std::map<std::wstring, PixelRect> places;
};

RenderPalette light() {
    return ui::graphics::make_render_palette(ui::graphics::light_palette(ui::graphics::default_accent));
}

TEST(WidgetsSceneTest, PlacesEveryNamedWidgetAndMirrorsRightToLeft) {
    const DrawnScene scene(light());
    ASSERT_EQ(scene.places.size(), 5u);
    EXPECT_EQ(scene.places.at(L"menu"), (PixelRect{524, 16, 784, 228}));
    EXPECT_EQ(scene.places.at(L"spinner").right - scene.places.at(L"spinner").left, 48);
    const PixelRect button = scene.places.at(L"button.default");
    EXPECT_EQ(button.left, 246);
    EXPECT_EQ(button.bottom - button.top, 44);

    const DrawnScene mirrored(light(), true);
    EXPECT_EQ(mirrored.places.at(L"menu"), (PixelRect{16, 16, 276, 228}));
    EXPECT_EQ(mirrored.places.at(L"button.default").right, width - 246);
    EXPECT_EQ(mirrored.places.at(L"checkbox.checked").right, width - 16);
}

TEST(WidgetsSceneTest, TheLightSceneShowsEachWidgetInItsPaletteColours) {
    const RenderPalette palette = light();
    const DrawnScene scene(palette);
    EXPECT_GT(scene.share(palette.color(PaletteColor::accent), scene.places.at(L"button.default")), 0.5);
    // The hovered, focused and checked items have backgrounds of their own; the card's surface
    // still covers more than any of them.
    const PixelRect menu = scene.places.at(L"menu");
    const double surface = scene.share(palette.color(PaletteColor::surface), menu);
    EXPECT_GT(surface, 0.4);
    for (const PaletteColor other : {PaletteColor::surface_hover, PaletteColor::accent_subtle, PaletteColor::window}) {
        EXPECT_LT(scene.share(palette.color(other), menu), surface);
    }
    const PixelRect box = scene.places.at(L"checkbox.checked");
    EXPECT_GT(scene.surface.count(palette.color(PaletteColor::accent), {box.left, box.top, box.left + 24, box.bottom}),
              100);
    EXPECT_GT(scene.surface.count(palette.color(PaletteColor::text), scene.places.at(L"spinner")), 0);
    EXPECT_GT(scene.surface.count(palette.color(PaletteColor::text), scene.places.at(L"icons")), 0);
}

TEST(WidgetsSceneTest, TheHighContrastSceneKeepsToTheSchemesColours) {
    const RenderPalette palette =
        ui::graphics::make_render_palette(vantrel::render_scene::high_contrast_scene_palette());
    ASSERT_TRUE(palette.high_contrast);
    const DrawnScene scene(palette);
    const auto key = [](Color c) { return (c.red << 16) | (c.green << 8) | c.blue; };
    std::set<int> scheme;
    for (const Color color : palette.colors) {
        scheme.insert(key(color));
    }
    std::set<int> light_only;
    for (const Color color : light().colors) {
        if (!scheme.contains(key(color))) {
            light_only.insert(key(color));
        }
    }
    int in_scheme = 0;
    int from_light = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int colour = key(scene.surface.pixel(x, y));
            in_scheme += scheme.contains(colour) ? 1 : 0;
            from_light += light_only.contains(colour) ? 1 : 0;
        }
    }
    EXPECT_GT(in_scheme, width * height * 97 / 100);
    EXPECT_EQ(from_light, 0);
    EXPECT_GT(scene.share(palette.color(PaletteColor::accent), scene.places.at(L"button.default")), 0.5);
}

}  // namespace
}  // namespace win32_ui::modern
