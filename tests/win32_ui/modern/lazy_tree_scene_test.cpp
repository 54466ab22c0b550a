// The render tool's tree-table scene, drawn with the GDI canvas in both directions: the header,
// the dotted guide lines over the cells, the expander signs and the hovered row.
#include <algorithm>

#include <gtest/gtest.h>

#include "scene_test.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;

constexpr int header = 44;
constexpr int row = 30;

class LazyTreeSceneTest : public testing::SceneTest<&vantrel::render_scene::draw_tree_table, 800, 600> {
protected:
    // The pixel column a one-pixel line `x` DIPs from the leading edge covers.
    int column(int x) const { return GetParam() ? width - x : x; }
    bool is(PaletteColor slot, int x, int y) const { return surface.pixel(x, y) == palette.color(slot); }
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

INSTANTIATE_TEST_SUITE_P(BothDirections, LazyTreeSceneTest, ::testing::Bool(), testing::direction_name);

}  // namespace
}  // namespace win32_ui::modern
