// Where popups go next to their anchor inside a work area, and their corners.
#include "win32_ui/platform/popup_placement.h"

#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::platform {
namespace {

using ui::graphics::PixelRect;
using ui::graphics::Size;

constexpr PixelRect work_area{0, 0, 1920, 1040};

TEST(PlacePopupTest, OpensBelowAboveOrInsideTheWorkArea) {
    struct Case {
        const char* name;
        PixelRect anchor;
        Size content;  // DIPs
        float pixels_per_dip;
        bool align_right;
        PixelRect expected;
        bool above;
    };
    const Case cases[] = {
        {"below, 4 DIPs under the anchor", {100, 100, 200, 130}, {200, 300}, 1, false, {100, 134, 300, 434}, false},
        {"above when only there it fits", {100, 900, 200, 930}, {200, 300}, 1, false, {100, 596, 300, 896}, true},
        {"pushed up when it fits neither way",
         {100, 200, 200, 230},
         {200, 900},
         1,
         false,
         {100, 140, 300, 1040},
         false},
        {"shifted left to end at the right edge",
         {1800, 100, 1900, 130},
         {300, 100},
         1,
         false,
         {1620, 134, 1920, 234},
         false},
        {"cut to the work area", {100, 100, 200, 130}, {3000, 2000}, 1, false, {0, 0, 1920, 1040}, false},
        {"a 1 x 1 anchor at a point", {500, 400, 501, 401}, {100, 50}, 1, false, {500, 405, 600, 455}, false},
        {"at 144 DPI, covering and with a 6-pixel gap",
         {500, 400, 501, 401},
         {100.2f, 50},
         1.5f,
         false,
         {500, 407, 651, 482},
         false},
        {"right edges lined up", {100, 100, 200, 130}, {50, 50}, 1, true, {150, 134, 200, 184}, false},
        {"a factor that is not finite counts as 1",
         {100, 100, 200, 130},
         {50, 50},
         std::numeric_limits<float>::quiet_NaN(),
         false,
         {100, 134, 150, 184},
         false},
        {"an empty content is 1 x 1", {100, 100, 200, 130}, {0, 0}, 1, false, {100, 134, 101, 135}, false},
    };
    for (const Case& test : cases) {
        const PopupPlacement placed =
            place_popup(test.anchor, work_area, test.content, test.pixels_per_dip, test.align_right);
        EXPECT_EQ(placed.rect, test.expected) << test.name;
        EXPECT_EQ(placed.above, test.above) << test.name;
    }
}

TEST(PlacePopupTest, CornersAre20PixelsAcrossAt96DpiAnd30At144) {
    EXPECT_EQ(popup_corner_diameter(DpiScale(96, 1)), 20);
    EXPECT_EQ(popup_corner_diameter(DpiScale(144, 1)), 30);
    EXPECT_EQ(popup_corner_diameter(DpiScale(96, 1.5f)), 30);
}

}  // namespace
}  // namespace win32_ui::platform
