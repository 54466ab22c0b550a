#include "win32_ui/layout/dip_to_pixels.h"

#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::layout {
namespace {

TEST(DipToPixelsTest, ScalesEachEdgeAndRoundsHalfAwayFromZero) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        ui::graphics::Rect rect;
        std::uint32_t dpi;
        RECT expected;
    } cases[] = {
        {"96 dpi", {10.5f, 0, 20, 1}, 96, {11, 0, 31, 1}},
        {"144 dpi", {10, 10, 20, 20}, 144, {15, 15, 45, 45}},
        {"negative halves", {-10.5f, -0.5f, 10, 1}, 96, {-11, -1, -1, 1}},
        // A failed DPI query answers 0: the control keeps its size instead of collapsing.
        {"dpi 0 as 96", {10.5f, 0, 20, 1}, 0, {11, 0, 31, 1}},
        {"dpi 0 as 96, larger", {10, 10, 20, 20}, 0, {10, 10, 30, 30}},
        {"dpi 1", {96, 48, 96, 192}, 1, {1, 1, 2, 3}},
        {"beyond a LONG",
         {-1e12f, 0, 3e12f, nan},
         96,
         {std::numeric_limits<LONG>::min(), 0, std::numeric_limits<LONG>::max(), 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT actual = dip_rect_to_pixels(c.rect, c.dpi);
        EXPECT_EQ(actual.left, c.expected.left);
        EXPECT_EQ(actual.top, c.expected.top);
        EXPECT_EQ(actual.right, c.expected.right);
        EXPECT_EQ(actual.bottom, c.expected.bottom);
    }
}

}  // namespace
}  // namespace win32_ui::layout
