// The render tool's lazy-table scene, drawn with the GDI canvas in both directions: the header
// with its sort arrow, the row rules, the selected and hovered bands, the focused row's ring and
// both scroll bars, the rows' thumb in the middle of its track.
#include <gtest/gtest.h>

#include "scene_test.h"

namespace win32_ui::modern {
namespace {

using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;

class LazyTableSceneTest : public testing::SceneTest<&vantrel::render_scene::draw_lazy_table, 800, 960> {};

TEST_P(LazyTableSceneTest, ShowsTheHeaderWithItsArrowThirtyRowsTheBandsAndTheBar) {
    const bool right_to_left = GetParam();
    // The rows' bar: 14 DIP on the trailing side, beside the rows and the header.
    const int rows_left = right_to_left ? 14 : 0;
    const int rows_right = right_to_left ? width : width - 14;
    ASSERT_EQ(places.size(), 7u);
    EXPECT_EQ(places.at(L"header"), (PixelRect{rows_left, 0, rows_right, 44}));
    EXPECT_EQ(places.at(L"bar"), (PixelRect{0, height - 14, width, height}));
    const PixelRect rows_bar = places.at(L"bar.rows");
    EXPECT_EQ(rows_bar, (PixelRect{right_to_left ? 0 : width - 14, 44, right_to_left ? 14 : width, height - 14}));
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
    EXPECT_EQ(selected, (PixelRect{rows_left, 44 + 3 * 30, rows_right, 44 + 4 * 30}));
    EXPECT_EQ(hovered, (PixelRect{rows_left, 44 + 5 * 30, rows_right, 44 + 6 * 30}));
    EXPECT_GT(share(PaletteColor::accent_subtle, selected), 0.6);
    // The selected row has the keyboard's focus: its ring runs along its edges, 1 DIP in.
    const ui::graphics::Color ring = surface.pixel(selected.left + 40, selected.top + 1);
    EXPECT_NE(ring, palette.color(PaletteColor::accent_subtle));
    EXPECT_GT(surface.count(ring, {selected.left, selected.top, selected.right, selected.top + 3}), 700);
    EXPECT_GT(surface.count(ring, {selected.left, selected.bottom - 3, selected.right, selected.bottom}), 700);
    EXPECT_GT(share(PaletteColor::surface_hover, hovered), 0.6);
    EXPECT_GT(share(PaletteColor::window, {0, 44, width, 44 + 3 * 30}), 0.6);

    // The bar's strip with its thumb: the 786 DIP beside the rows' bar of the 1200 DIP of
    // columns, at the leading end.
    const PixelRect bar = places.at(L"bar");
    EXPECT_GT(share(PaletteColor::surface_pressed, bar), 0.3);
    const PixelRect thumb =
        right_to_left ? PixelRect{280, bar.top + 5, 794, bar.top + 9} : PixelRect{6, bar.top + 5, 520, bar.top + 9};
    EXPECT_GT(share(PaletteColor::surface, thumb), 0.95);

    // The rows' thumb: the 28 DIP least of a thumb for a million rows, in the middle of the
    // 894 DIP track for row 500,000 on top.
    const PixelRect rows_thumb = places.at(L"thumb.rows");
    EXPECT_GT(share(PaletteColor::surface_pressed, rows_bar), 0.5);  // the background beside the track
    EXPECT_GT(share(PaletteColor::border, {rows_bar.left + 5, 52, rows_bar.left + 9, rows_thumb.top - 2}), 0.95);
    EXPECT_EQ(rows_thumb.left, rows_bar.left + 4);
    EXPECT_EQ(rows_thumb.right, rows_bar.left + 10);
    EXPECT_EQ(rows_thumb.bottom - rows_thumb.top, 28);
    EXPECT_NEAR(rows_thumb.top, 44 + 4 + (894 - 28) / 2, 1);
    EXPECT_GT(share(PaletteColor::surface,
                    {rows_thumb.left + 1, rows_thumb.top + 3, rows_thumb.right - 1, rows_thumb.bottom - 3}),
              0.95);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, LazyTableSceneTest, ::testing::Bool(), testing::direction_name);

}  // namespace
}  // namespace win32_ui::modern
