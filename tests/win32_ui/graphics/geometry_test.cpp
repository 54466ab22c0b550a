#include "win32_ui/graphics/geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::ui::graphics {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Equality that also holds between two NaNs, for expected values that keep one.
void expect_same(float actual, float expected) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
    } else {
        EXPECT_EQ(actual, expected);
    }
}

void expect_same(const SizeConstraints& actual, const SizeConstraints& expected) {
    expect_same(actual.min_width, expected.min_width);
    expect_same(actual.min_height, expected.min_height);
    expect_same(actual.max_width, expected.max_width);
    expect_same(actual.max_height, expected.max_height);
}

TEST(GeometryTest, OnlyFiniteNegativesBecomeZero) {
    const struct {
        float value;
        float expected;
    } cases[] = {{-1, 0}, {-0.5f, 0}, {0, 0}, {3.5f, 3.5f}, {inf, inf}, {-inf, -inf}, {nan, nan}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        expect_same(non_negative(c.value), c.expected);
    }
}

TEST(GeometryTest, ThicknessSumsIgnoreNegativeEdges) {
    const Thickness thickness{-4, 2, 3, -1};
    EXPECT_EQ(thickness.horizontal(), 3);
    EXPECT_EQ(thickness.vertical(), 2);
}

TEST(GeometryTest, DeflatingARectNeverGivesANegativeSize) {
    EXPECT_EQ(deflate(Rect{10, 20, 100, 50}, Thickness{1, 2, 3, 4}), (Rect{11, 22, 96, 44}));
    EXPECT_EQ(deflate(Rect{10, 20, 100, 50}, Thickness{-5, -5, 0, 0}), (Rect{10, 20, 100, 50}));
    EXPECT_EQ(deflate(Rect{0, 0, 4, 4}, Thickness{3, 3, 3, 3}), (Rect{3, 3, 0, 0}));
}

TEST(GeometryTest, LooseAndTightConstraintsOfASize) {
    expect_same(SizeConstraints::loose({30, -2}), {0, 0, 30, 0});
    expect_same(SizeConstraints::tight({30, -2}), {30, 0, 30, 0});
}

TEST(GeometryTest, NormalizedRaisesEachMaximumToItsMinimum) {
    const struct {
        const char* name;
        SizeConstraints input;
        SizeConstraints expected;
    } cases[] = {
        {"already normal", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"negative minimums", {-10, -1, 30, 40}, {0, 0, 30, 40}},
        {"maximum below minimum", {50, 60, 30, 40}, {50, 60, 50, 60}},
        {"negative maximum", {0, 5, -30, -1}, {0, 5, 0, 5}},
        {"NaN maximum", {7, 8, nan, nan}, {7, 8, 7, 8}},
        {"unbounded", {1, 2, inf, inf}, {1, 2, inf, inf}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(c.input.normalized(), c.expected);
    }
}

TEST(GeometryTest, ConstrainLetsTheMaximumWin) {
    const SizeConstraints limits{10, 10, 100, 100};
    EXPECT_EQ(limits.constrain({50, 60}), (Size{50, 60}));
    EXPECT_EQ(limits.constrain({500, 5}), (Size{100, 10}));
    EXPECT_EQ(limits.constrain({-5, inf}), (Size{10, 100}));
    EXPECT_EQ(limits.constrain({nan, nan}), (Size{10, 10}));
    // Limits that conflict (a node's own minimum above the space it is given): a size above
    // the maximum becomes the maximum, one below the minimum the minimum.
    EXPECT_EQ((SizeConstraints{40, 40, 20, 20}.constrain({5, 30})), (Size{40, 20}));
    EXPECT_EQ((SizeConstraints{0, 0, inf, inf}.constrain({inf, 3})), (Size{inf, 3}));
}

TEST(GeometryTest, DeflateKeepsUnboundedMaximumsUnbounded) {
    const Thickness thickness{5, 1, 5, 1};
    expect_same(SizeConstraints{30, 10, 100, inf}.deflate(thickness), {20, 8, 90, inf});
    expect_same(SizeConstraints{4, 1, 6, nan}.deflate(thickness), {0, 0, 0, inf});
    expect_same(SizeConstraints{0, 0, inf, inf}.deflate(Thickness{-5, -5, -5, -5}), {0, 0, inf, inf});
}

}  // namespace
}  // namespace win32_ui::ui::graphics
