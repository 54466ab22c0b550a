// The render tool's lazy-table scene, drawn with the GDI canvas in both directions: the header
// with its sort arrow, the row rules, the selected and hovered bands and the scroll bar.
#include <gtest/gtest.h>

#include "scene_test.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;

class LazyTableSceneTest : public testing::SceneTest<&vantrel::render_scene::draw_lazy_table, 800, 960> {};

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

INSTANTIATE_TEST_SUITE_P(BothDirections, LazyTableSceneTest, ::testing::Bool(), testing::direction_name);

}  // namespace
}  // namespace win32_ui::modern
