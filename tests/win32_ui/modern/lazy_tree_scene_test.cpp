// The render tool's tree-table scene, drawn with the GDI canvas in both directions: the header,
// the dotted guide lines over the cells, the expander signs and the hovered row.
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

using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;
using vantrel::testing::DibSurface;

constexpr int width = 800;
constexpr int height = 600;
constexpr int header = 44;
constexpr int row = 30;

class LazyTreeSceneTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::unique_ptr<ui::graphics::Canvas> canvas =
            ui::graphics::create_canvas(true, surface.dc(), surface.rect(), fonts.handles());
        ASSERT_NE(canvas, nullptr);
        for (const auto& placed :
             vantrel::render_scene::draw_tree_table(*canvas, palette, {width, height}, GetParam())) {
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
    // The pixel column a one-pixel line `x` DIPs from the leading edge covers.
    int column(int x) const { return GetParam() ? width - x : x; }
    bool is(PaletteColor slot, int x, int y) const { return surface.pixel(x, y) == palette.color(slot); }

    const ui::graphics::RenderPalette palette =
        ui::graphics::make_render_palette(ui::graphics::light_palette(ui::graphics::default_accent));
    vantrel::render_scene::SurfaceFonts fonts;
    DibSurface surface{width, height, {}};
    std::map<std::wstring, PixelRect> places;
};

TEST_P(LazyTreeSceneTest, ShowsTheHeaderDottedGuidesOverTheCellsTheExpandersAndTheHoveredRow) {
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places.at(L"header"), (PixelRect{0, 0, width, header}));
    EXPECT_GT(share(PaletteColor::surface, {0, 0, width, header - 1}), 0.6);

    const PixelRect hovered = places.at(L"row.hovered");
    EXPECT_EQ(hovered, (PixelRect{0, header + 2 * row, width, header + 3 * row}));
    EXPECT_GT(share(PaletteColor::surface_hover, hovered), 0.5);

    // The guide of depth 1 runs down the rows under the first node's first child in single
    // dots three pixels apart, over the hovered row's fill too.
    const int guide = column(20);
    int dots = 0;
    int hovered_dots = 0;
    for (int y = header; y < header + 10 * row; ++y) {
        if (is(PaletteColor::border, guide, y)) {
            ++dots;
            hovered_dots += y >= hovered.top && y < hovered.bottom ? 1 : 0;
            EXPECT_FALSE(is(PaletteColor::border, guide, y + 1)) << "at " << y;
        }
    }
    EXPECT_GT(dots, 60);
    EXPECT_GE(hovered_dots, 9);

    // Signs in the secondary text colour: the first node's minus, one arm, and the third top-level
    // node's plus, two arms.
    const auto sign_near = [&](int x, int y) {
        const int left = std::min(column(x - 6), column(x + 6));
        return surface.count(palette.color(PaletteColor::text_secondary), {left, y - 6, left + 13, y + 7});
    };
    const int minus = sign_near(20, header + row / 2);
    const int plus = sign_near(20, header + 16 * row + row / 2);
    EXPECT_GE(minus, 8);
    EXPECT_GE(plus, minus + 6);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, LazyTreeSceneTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RightToLeft" : "LeftToRight");
                         });

}  // namespace
}  // namespace win32_ui::modern
