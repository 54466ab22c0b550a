#include "win32_ui/graphics/direct2d_arithmetic.h"

#include <gtest/gtest.h>

namespace win32_ui::ui::graphics {
namespace {

TEST(Direct2dArithmeticTest, BrushColourTakesTheChannelsAndTheClampedOpacity) {
    EXPECT_EQ(brush_color(0x00FF3300, 0.5f), (ColorF{0, 0.2f, 1, 0.5f}));
    EXPECT_EQ(brush_color(0x000000FF, 1.5f).alpha, 1.0f);
    EXPECT_EQ(brush_color(0x000000FF, -0.2f).alpha, 0.0f);
    EXPECT_EQ(brush_color(0x000000FF, 1.0f).red, 1.0f);
}

TEST(Direct2dArithmeticTest, EllipseIsInscribedInTheRectangle) {
    EXPECT_EQ(inscribed_ellipse({10, 20, 50, 30}), (EllipseShape{{30, 25}, 20, 5}));
}

}  // namespace
}  // namespace win32_ui::ui::graphics
