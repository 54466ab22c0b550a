// The render tool's lazy-table scene, drawn with the GDI canvas in both directions: the header
// with its sort arrow, the row rules, the selected and hovered bands and the scroll bar.
#include <cmath>
#include <map>
#include <memory>
#include <string>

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
using vantrel::testing::DibSurface;

constexpr int width = 800;
constexpr int height = 960;

class LazyTableSceneTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::unique_ptr<ui::graphics::Canvas> canvas =
            ui::graphics::create_canvas(true, surface.dc(), surface.rect(), fonts.handles());
        ASSERT_NE(canvas, nullptr);
        for (const auto& placed :
             vantrel::render_scene::draw_lazy_table(*canvas, palette, {width, height}, GetParam())) {
            const auto& b = placed.bounds;
            places[placed.name] = {static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)),
                                   static_cast<int>(std::lround(b.x + b.width)),
                                   static_cast<int>(std::lround(b.y + b.height))};
        }
        ASSERT_TRUE(canvas->finish());
    }

    double share(PaletteColor slot, const PixelRect& area) const {
        return surface.count(palette.color(slot), area) / (double(area.right - area.left) * (area.bottom - area.top));
    }

    const ui::graphics::RenderPalette palette =
        ui::graphics::make_render_palette(ui::graphics::light_palette(ui::graphics::default_accent));
    vantrel::render_scene::SurfaceFonts fonts;
    DibSurface surface{width, height, {}};
    std::map<std::wstring, PixelRect> places;
};

TEST_P(LazyTableSceneTest, ShowsTheHeaderWithItsArrowThirtyRowsTheBandsAndTheBar) {
    const bool right_to_left = GetParam();
    ASSERT_EQ(places.size(), 5u);
    EXPECT_EQ(places.at(L"header"), (PixelRect{0, 0, width, 44}));
    EXPECT_EQ(places.at(L"bar"), (PixelRect{0, height - 14, width, height}));
    EXPECT_GT(share(PaletteColor::surface, {0, 0, width, 43}), 0.6);

    // The descending arrow sits 19 DIP inside the trailing edge of the first column's header.
    const PixelRect column = places.at(L"arrow.column");
    EXPECT_EQ(column.right - column.left, 260);
    EXPECT_EQ(column.left, right_to_left ? 540 : 0);
    const int arrow_x = right_to_left ? column.left + 19 : column.right - 19;
    const PixelRect arrow{arrow_x - 5, 17, arrow_x + 5, 27};
    const PixelRect mirrored{width - arrow.right, 17, width - arrow.left, 27};
    EXPECT_GT(surface.count(palette.color(PaletteColor::text_secondary), arrow), 10);
    EXPECT_EQ(surface.count(palette.color(PaletteColor::text_secondary), mirrored), 0);
    EXPECT_EQ(arrow_x < width / 2, !right_to_left);

    int rules = 0;
    for (int y = 0; y < height - 14; ++y) {
        rules += surface.count(palette.color(PaletteColor::border), {0, y, width, y + 1}) > width * 9 / 10 ? 1 : 0;
    }
    EXPECT_GE(rules, 31);  // the header's and thirty rows'

    const PixelRect selected = places.at(L"row.selected");
    const PixelRect hovered = places.at(L"row.hovered");
    EXPECT_EQ(selected, (PixelRect{0, 44 + 3 * 30, width, 44 + 4 * 30}));
    EXPECT_EQ(hovered, (PixelRect{0, 44 + 5 * 30, width, 44 + 6 * 30}));
    EXPECT_GT(share(PaletteColor::accent_subtle, selected), 0.6);
    EXPECT_GT(share(PaletteColor::surface_hover, hovered), 0.6);
    EXPECT_GT(share(PaletteColor::window, {0, 44, width, 44 + 3 * 30}), 0.6);

    // The bar's strip with its thumb: two thirds of the track, at the leading end.
    const PixelRect bar = places.at(L"bar");
    EXPECT_GT(share(PaletteColor::surface_pressed, bar), 0.3);
    const PixelRect thumb =
        right_to_left ? PixelRect{270, bar.top + 5, 794, bar.top + 9} : PixelRect{6, bar.top + 5, 530, bar.top + 9};
    EXPECT_GT(share(PaletteColor::surface, thumb), 0.95);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, LazyTableSceneTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RightToLeft" : "LeftToRight");
                         });

}  // namespace
}  // namespace win32_ui::modern
