// The arithmetic of the themed edit and combo box: pixels of integer metrics, the face's
// geometry and item heights at 96 and 144 DPI, and the colours of each state.
#include "win32_ui/platform/themed_control_values.h"

#include <gtest/gtest.h>

namespace win32_ui::platform {
namespace {

using ui::graphics::Palette;
using ui::graphics::PaletteColor;
using ui::graphics::PixelRect;

TEST(ThemedControlValuesTest, TheComboFaceAt144DpiHasA5PixelArrowOf3PixelUnitsAnd18PixelCorners) {
    const ComboFaceGeometry face = combo_face_geometry({0, 0, 180, 48}, 144, ComboMetrics{});
    EXPECT_EQ(face.arrow_half_width, 5);
    EXPECT_EQ(face.arrow_unit, 3);
    EXPECT_EQ(face.corner_diameter, 18);
    // The arrow's centre is half the 42-pixel arrow zone from the right edge.
    EXPECT_EQ(face.arrow[0], (PixelPoint{159 - 5, 24 - 1}));
    EXPECT_EQ(face.arrow[1], (PixelPoint{159 + 5 + 1, 24 - 1}));
    EXPECT_EQ(face.arrow[2], (PixelPoint{159, 24 + 3}));
    EXPECT_EQ(face.text, (PixelRect{12, 0, 180 - 54, 48}));

    const ComboFaceGeometry at_96 = combo_face_geometry({0, 0, 120, 32}, 96, ComboMetrics{});
    EXPECT_EQ(at_96.arrow_half_width, 3);
    EXPECT_EQ(at_96.arrow_unit, 2);
    EXPECT_EQ(at_96.corner_diameter, 12);
}

TEST(ThemedControlValuesTest, ItemHeightsFollowTheControlHeightWithAFloorOf16Dips) {
    const ComboItemHeights at_144 = combo_item_heights(144, 32, 34);
    EXPECT_EQ(at_144.selection_field, 48 - 5);
    EXPECT_EQ(at_144.list_item, 51);
    const ComboItemHeights small = combo_item_heights(96, 10, 0);
    EXPECT_EQ(small.selection_field, 16);
    EXPECT_FALSE(small.list_item);
}

TEST(ThemedControlValuesTest, ScaledPalettesSurroundTheOutlineWithTheSurfaceColour) {
    Palette palette = ui::graphics::light_palette(ui::graphics::default_accent);
    palette.metrics = {32, 10, 0, 4, 5, 6, 7, 8};
    const Palette scaled = scale_palette(palette, 1.5f);
    EXPECT_EQ(scaled.color(PaletteColor::window), palette.color(PaletteColor::surface));
    EXPECT_EQ(scaled.metrics[0], 48);
    EXPECT_EQ(scaled.metrics[1], 15);
    EXPECT_EQ(scaled.metrics[2], 1);  // the third at least 1
}

TEST(ThemedControlValuesTest, ADarkHighContrastComboInvertsWhenHoveredAndFocusShowsInTheBorder) {
    Palette contrast = ui::graphics::dark_palette(ui::graphics::default_accent);
    contrast.high_contrast = true;
    const ComboColors hovered = combo_colors(contrast, ComboState{.hovered = true});
    EXPECT_EQ(hovered.fill, contrast.colors[9]);
    EXPECT_EQ(hovered.text, contrast.colors[13]);

    contrast.dark = false;
    EXPECT_NE(combo_colors(contrast, ComboState{.hovered = true}).fill, contrast.colors[9]);

    const Palette light = ui::graphics::light_palette(ui::graphics::default_accent);
    EXPECT_EQ(combo_colors(light, ComboState{.focused = true}).border, light.colors[18]);
    EXPECT_EQ(edit_border_color(light, true, true), light.colors[9]);
    EXPECT_EQ(edit_border_color(light, false, true), light.colors[4]);
}

}  // namespace
}  // namespace win32_ui::platform
