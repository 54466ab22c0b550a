// A fixture for the render tool's scenes: draws one with the GDI canvas into a readable
// surface, in the direction of the test's parameter (true: right to left), and keeps where the
// scene placed its views.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/graphics/dib_surface.h"
#include "support/render_scene/scenes.h"
#include "support/render_scene/surface_fonts.h"
#include "win32_ui/graphics/canvas_factory.h"
#include "win32_ui/graphics/palette.h"

namespace win32_ui::modern::testing {

using SceneDraw = std::vector<vantrel::render_scene::Placement> (*)(ui::graphics::Canvas&,
                                                                    const ui::graphics::RenderPalette&,
                                                                    ui::graphics::Size, bool);

template <SceneDraw draw, int scene_width, int scene_height>
class SceneTest : public ::testing::TestWithParam<bool> {
protected:
    static constexpr int width = scene_width;
    static constexpr int height = scene_height;

    void SetUp() override {
        std::unique_ptr<ui::graphics::Canvas> canvas =
            ui::graphics::create_canvas(true, surface.dc(), surface.rect(), fonts.handles());
        ASSERT_NE(canvas, nullptr);
        for (const auto& placed : draw(*canvas, palette, {width, height}, GetParam())) {
            const auto& b = placed.bounds;
            places[placed.name] = {static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)),
                                   static_cast<int>(std::lround(b.x + b.width)),
                                   static_cast<int>(std::lround(b.y + b.height))};
        }
        ASSERT_TRUE(canvas->finish());
    }

    // The part of the area painted exactly in the slot's colour.
    double share(ui::graphics::PaletteColor slot, const ui::graphics::PixelRect& area) const {
        return surface.count(palette.color(slot), area) / (double(area.right - area.left) * (area.bottom - area.top));
    }

    const ui::graphics::RenderPalette palette =
        ui::graphics::make_render_palette(ui::graphics::light_palette(ui::graphics::default_accent));
    vantrel::render_scene::SurfaceFonts fonts;
    vantrel::testing::DibSurface surface{width, height, {}};
    std::map<std::wstring, ui::graphics::PixelRect> places;
};

// Names the two instantiations of a scene test after their direction.
inline std::string direction_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "RightToLeft" : "LeftToRight";
}

}  // namespace win32_ui::modern::testing
