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
    // Nineteen rows, one more than the viewport holds: the rows' bar on the trailing side.
    const int rows_left = GetParam() ? 14 : 0;
    const int rows_right = GetParam() ? width : width - 14;
    ASSERT_EQ(places.size(), 4u);
    EXPECT_EQ(places.at(L"header"), (PixelRect{rows_left, 0, rows_right, header}));
    EXPECT_EQ(places.at(L"bar.rows"),
              (PixelRect{GetParam() ? 0 : width - 14, header, GetParam() ? 14 : width, height}));
    EXPECT_GT(share(PaletteColor::surface, {0, 0, width, header - 1}), 0.6);

    const PixelRect hovered = places.at(L"row.hovered");
    EXPECT_EQ(hovered, (PixelRect{rows_left, header + 2 * row, rows_right, header + 3 * row}));
    EXPECT_GT(share(PaletteColor::surface_hover, hovered), 0.5);

    // The focused row's ring along its top and bottom edges, 1 DIP in.
    const PixelRect focused = places.at(L"row.focused");
    EXPECT_EQ(focused, (PixelRect{rows_left, header + 4 * row, rows_right, header + 5 * row}));
    const ui::graphics::Color ring = surface.pixel((focused.left + focused.right) / 2, focused.top + 1);
    EXPECT_NE(ring, palette.color(PaletteColor::window));
    EXPECT_GT(surface.count(ring, {focused.left, focused.top, focused.right, focused.top + 3}), 700);
    EXPECT_GT(surface.count(ring, {focused.left, focused.bottom - 3, focused.right, focused.bottom}), 700);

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

    // Signs in the secondary text colour: the first node's minus, one arm, and the plus of the
    // collapsed node of depth 4 on the eighth row, two arms.
    const auto sign_near = [&](int x, int y) {
        const int left = std::min(column(x - 6), column(x + 6));
        return surface.count(palette.color(PaletteColor::text_secondary), {left, y - 6, left + 13, y + 7});
    };
    const int minus = sign_near(20, header + row / 2);
    const int plus = sign_near(100, header + 7 * row + row / 2);
    EXPECT_GE(minus, 8);
    EXPECT_GE(plus, minus + 6);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, LazyTreeSceneTest, ::testing::Bool(), testing::direction_name);

}  // namespace
}  // namespace win32_ui::modern
