// The dirty region: one bounding rectangle, whole invalidations, and what it ignores.
#include "win32_ui/platform/dirty_region.h"

#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace win32_ui::modern {
namespace {

using ui::graphics::Rect;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(DirtyRegionTest, AddsRectanglesIntoOneBoundingBoxAndIgnoresEmptyOrNonFiniteOnes) {
    struct Case {
        const char* name;
        std::vector<Rect> added;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"one", {{10, 20, 30, 40}}, Rect{10, 20, 30, 40}},
        {"two apart", {{10, 10, 20, 5}, {0, 30, 5, 5}}, Rect{0, 10, 30, 25}},
        {"one inside another", {{0, 0, 100, 100}, {10, 10, 5, 5}}, Rect{0, 0, 100, 100}},
        {"zero width", {{10, 10, 0, 5}}, std::nullopt},
        {"negative height", {{10, 10, 5, -1}}, std::nullopt},
        {"NaN", {{nan, 0, 1, 1}}, std::nullopt},
        {"infinite width", {{0, 0, inf, 1}}, std::nullopt},
        {"empty after one", {{1, 2, 3, 4}, {50, 50, 0, 0}}, Rect{1, 2, 3, 4}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DirtyRegion region;
        for (const Rect& rect : test.added) {
            region.add(rect);
        }
        EXPECT_EQ(region.rect(), test.expected);
        EXPECT_FALSE(region.is_whole());
    }
}

TEST(DirtyRegionTest, WholeHidesTheRectangleUntilCleared) {
    DirtyRegion region;
    region.add({1, 1, 1, 1});
    region.mark_whole();
    region.add({5, 5, 5, 5});
    EXPECT_TRUE(region.is_whole());
    EXPECT_FALSE(region.rect().has_value());

    region.clear();
    EXPECT_FALSE(region.is_whole());
    EXPECT_FALSE(region.rect().has_value());
    region.add({5, 5, 5, 5});
    EXPECT_EQ(region.rect(), (Rect{5, 5, 5, 5}));
}

}  // namespace
}  // namespace win32_ui::modern
