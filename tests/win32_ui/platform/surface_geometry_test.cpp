// Content-to-client arithmetic: repaint rectangles, tool rectangles, scroll limits, the frame's
// region and the clip of native children.
#include "win32_ui/platform/surface_geometry.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace win32_ui::platform {
namespace {

using ui::graphics::PixelRect;
using ui::graphics::Rect;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(SurfaceGeometryTest, DirtyRectanglesGrowOutwardsToWholePixels) {
    struct Case {
        const char* name;
        Rect dirty;
        DpiScale scale;
        float scroll;
        PixelRect expected;
    };
    const Case cases[] = {
        {"whole DIPs at 96", {10, 20, 30, 40}, {96, 1}, 0, {10, 20, 40, 60}},
        {"fractions at 144", {10.2f, 20.1f, 5, 5}, {144, 1}, 0, {15, 30, 23, 38}},
        {"scrolled", {0, 100, 10, 10}, {96, 1}, 96, {0, 4, 10, 14}},
        {"above the viewport", {0, 0, 10, 10}, {96, 1}, 96, {0, -96, 10, -86}},
        {"zoomed", {1, 1, 1, 1}, {96, 1.5f}, 0, {1, 1, 3, 3}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(dirty_pixels(test.dirty, test.scale, test.scroll), test.expected);
    }
}

TEST(SurfaceGeometryTest, ToolRectanglesAreRoundedAndClampedIntoTheClient) {
    const PixelRect client{0, 0, 640, 400};
    const DpiScale scale(96, 1);
    EXPECT_EQ(tool_pixels({10.4f, 20.5f, 100, 44}, scale, 0, client), (PixelRect{10, 21, 110, 65}));
    EXPECT_EQ(tool_pixels({600, 380, 100, 44}, scale, 0, client), (PixelRect{600, 380, 640, 400}));
    EXPECT_TRUE(tool_pixels({0, 0, 100, 44}, scale, 96, client).empty());  // scrolled out
    EXPECT_EQ(tool_pixels({0, 80, 100, 44}, scale, 96, client), (PixelRect{0, 0, 100, 28}));
}

TEST(SurfaceGeometryTest, ScrollOffsetStaysBetweenZeroAndTheHiddenContent) {
    EXPECT_EQ(clamped_scroll_offset(96, 1760, 400), 96);
    EXPECT_EQ(clamped_scroll_offset(5000, 1760, 400), 1360);
    EXPECT_EQ(clamped_scroll_offset(-48, 1760, 400), 0);
    EXPECT_EQ(clamped_scroll_offset(nan, 1760, 400), 0);
    EXPECT_EQ(clamped_scroll_offset(96, 300, 400), 0);  // the content fits
}

TEST(SurfaceGeometryTest, ClientPointsBecomeContentPoints) {
    const ui::graphics::Point whole = client_to_content(15, 31, DpiScale(144, 1), 100, true);
    EXPECT_EQ(whole, (ui::graphics::Point{10, 121}));  // 20.67 DIPs rounds to 21
    const ui::graphics::Point exact = client_to_content(15, 30, DpiScale(144, 1), 100, false);
    EXPECT_FLOAT_EQ(exact.y, 120);
    EXPECT_EQ(content_to_client({10, 120, 20, 20}, DpiScale(144, 1), 100), (PixelRect{15, 30, 45, 60}));
}

// Each rectangle of the update region is a part of its own within the client area; past the
// most parts a frame draws, their bounding box is the one part.
TEST(SurfaceGeometryTest, AFrameDrawsTheUpdateRegionsRectanglesApartUpToAFewThenTheirBox) {
    const PixelRect client{0, 0, 640, 400};
    const std::vector<PixelRect> apart{{10, 10, 50, 30}, {600, 390, 700, 420}, {-20, -5, -1, 30}, {300, 0, 340, 20}};
    EXPECT_EQ(frame_parts(apart, client),
              (std::vector<PixelRect>{{10, 10, 50, 30}, {600, 390, 640, 400}, {300, 0, 340, 20}}));
    EXPECT_TRUE(frame_parts({}, client).empty());

    std::vector<PixelRect> cells;  // one more than a frame draws apart: the rate cells of many rows
    for (int row = 0; row <= static_cast<int>(max_frame_parts); ++row) {
        cells.push_back({400, 20 + 20 * row, 480, 36 + 20 * row});
    }
    ASSERT_LT(cells.back().bottom, client.bottom);
    EXPECT_EQ(frame_parts(cells, client), (std::vector<PixelRect>{{400, 20, 480, cells.back().bottom}}));
}

TEST(SurfaceGeometryTest, RegionsConvertBetweenContentAndCanvas) {
    EXPECT_EQ(region_on_canvas({10, 110, 20, 120}, 1.5f, 100), (ui::graphics::CanvasRect{15, 15, 30, 30}));
    EXPECT_EQ(visible_content({0, 0, 960, 600}, DpiScale(144, 1), 100), (ContentBox{0, 100, 640, 500}));
}

TEST(SurfaceGeometryTest, NativeChildrenShowOnlyBelowThePinnedView) {
    const ui::graphics::Size client{640, 400};
    // The pinned bar is 32 high and follows the scrolling (its transform adds the offset).
    EXPECT_EQ(native_clip({0, 96, 640, 32}, 96, client), (Rect{0, 32, 640, 368}));
    EXPECT_EQ(native_clip({0, 0, 640, 500}, 0, client), (Rect{0, 400, 640, 0}));
    EXPECT_EQ(native_clip({0, -100, 640, 32}, 0, client), (Rect{0, 0, 640, 400}));
}

TEST(SurfaceGeometryTest, TheKeyboardContextAnchorSitsInsideTheLeadingEdge) {
    EXPECT_EQ(context_anchor({100, 50, 200, 40}), (ui::graphics::Point{124, 70}));
    EXPECT_EQ(context_anchor({100, 50, 20, 40}), (ui::graphics::Point{110, 70}));
}

TEST(SurfaceGeometryTest, RevealingAViewMovesTheContentAsLittleAsItCan) {
    struct Case {
        const char* name;
        float top, bottom, offset, covered;
        float expected;
    };
    // A viewport of 200 DIPs over 1000 DIPs of content.
    const Case cases[] = {
        {"in sight", 50, 90, 0, 0, 0},
        {"below", 230, 260, 0, 0, 60},
        {"above", 100, 140, 300, 0, 100},
        {"under the pinned bar", 310, 340, 280, 40, 270},
        {"taller than the room, from above", 400, 700, 0, 40, 360},
        {"taller than the room and filling it", 100, 700, 300, 0, 300},
        {"past the end", 980, 1010, 0, 0, 800},
        {"before the start", -10, 20, 100, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(revealing_scroll_offset(test.top, test.bottom, test.offset, test.covered, 200, 1000), test.expected);
    }
}

}  // namespace
}  // namespace win32_ui::platform
