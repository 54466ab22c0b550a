#include "win32_ui/graphics/gdi_arithmetic.h"

#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::ui::graphics {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(GdiArithmeticTest, RoundsHalvesAwayFromZero) {
    const struct {
        float value;
        std::int32_t expected;
    } cases[] = {{0.5f, 1},         {-0.5f, -1},     {2.5f, 3},       {-2.5f, -3}, {2.49f, 2},
                 {0.4f, 0},         {nan, 0},        {inf, 0},        {-inf, 0},   {1e20f, int_max},
                 {-1e20f, int_min}, {3e9f, int_max}, {-3e9f, int_min}};
    for (const auto& c : cases) {
        EXPECT_EQ(to_device_pixels(c.value), c.expected) << c.value;
    }
}

TEST(GdiArithmeticTest, PensAndCornersAreAtLeastOnePixel) {
    EXPECT_EQ(pen_width(0.4f), 1);
    EXPECT_EQ(pen_width(2.5f), 3);
    EXPECT_EQ(pen_width(0), 1);
    EXPECT_EQ(pen_width(nan), 1);
    EXPECT_EQ(pen_width(-4), 1);
    EXPECT_EQ(corner_diameter(0.2f), 1);
    EXPECT_EQ(corner_diameter(4), 8);
    EXPECT_EQ(corner_diameter(2.25f), 5);
}

TEST(GdiArithmeticTest, ImageAlphaIsTheProductOfBothOpacities) {
    const struct {
        float opacity;
        float canvas_opacity;
        std::uint8_t expected;
    } cases[] = {{0.5f, 0.5f, 64}, {1, 1, 255}, {0.5f, 1, 128}, {2, 1, 255},
                 {1, 0, 0},        {-1, 1, 0},  {nan, 1, 0},    {0.25f, 1, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(image_constant_alpha(c.opacity, c.canvas_opacity), c.expected)
            << c.opacity << " x " << c.canvas_opacity;
    }
}

TEST(GdiArithmeticTest, BackBuffersGrowByHalfAtLeast64) {
    // One window's frames in turn: the bitmap grows in steps and never shrinks.
    const struct {
        PixelSize needed;
        PixelSize expected;
    } frames[] = {
        {{100, 30}, {128, 64}},                              // 64, then + 64
        {{150, 64}, {192, 64}},  {{10, 10}, {192, 64}},      // reused
        {{200, 64}, {288, 64}},                              // 192 + 96
        {{288, 65}, {288, 128}}, {{1000, 64}, {1458, 128}},  // 288 + 144 + 216 + 324 + 486
    };
    PixelSize size;
    for (const auto& frame : frames) {
        size = grown_back_buffer(size, frame.needed);
        EXPECT_EQ(size, frame.expected) << frame.needed.width << " x " << frame.needed.height;
    }
}

TEST(GdiArithmeticTest, GrowthNearTheLimitTakesExactlyTheNeed) {
    const PixelSize grown = grown_back_buffer({int_max - 10, 64}, {int_max - 5, 64});
    EXPECT_EQ(grown, (PixelSize{int_max - 5, 64}));
    EXPECT_EQ(grown_back_buffer({}, {int_max, 1}), (PixelSize{int_max, 64}));
}

TEST(GdiArithmeticTest, IntersectionAndSize) {
    EXPECT_EQ(intersect({0, 0, 100, 100}, {10, 10, 50, 50}), (PixelRect{10, 10, 50, 50}));
    EXPECT_EQ(intersect({0, 0, 10, 10}, {20, 20, 30, 30}), PixelRect{});
    EXPECT_EQ(intersect({0, 0, 10, 10}, {10, 0, 20, 10}), PixelRect{});  // touching edges share nothing
    EXPECT_EQ(pixel_size({10, 20, 40, 25}), (PixelSize{30, 5}));
    EXPECT_FALSE(pixel_size({10, 20, 10, 25}));
    EXPECT_FALSE(pixel_size({int_min, 0, int_max, 10}));  // wider than any bitmap
}

}  // namespace
}  // namespace win32_ui::ui::graphics
