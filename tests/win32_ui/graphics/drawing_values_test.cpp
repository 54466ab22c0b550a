#include "win32_ui/graphics/drawing_values.h"

#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::ui::graphics {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

void expect_near(const Transform& actual, const Transform& expected) {
    EXPECT_NEAR(actual.m11, expected.m11, 1e-6f);
    EXPECT_NEAR(actual.m12, expected.m12, 1e-6f);
    EXPECT_NEAR(actual.m21, expected.m21, 1e-6f);
    EXPECT_NEAR(actual.m22, expected.m22, 1e-6f);
    EXPECT_NEAR(actual.dx, expected.dx, 1e-4f);
    EXPECT_NEAR(actual.dy, expected.dy, 1e-4f);
}

TEST(TransformTest, InvertRows) {
    const struct {
        Transform transform;
        std::optional<Transform> expected;
    } cases[] = {
        {{2, 0, 0, 4, 10, 20}, Transform{0.5f, 0, 0, 0.25f, -5, -5}},
        {{1, 2, 2, 4, 0, 0}, std::nullopt},                    // determinant 0
        {{1e-4f, 0, 0, 1e-4f, 0, 0}, std::nullopt},            // |determinant| below 2^-23
        {{nan, 0, 0, 1, 0, 0}, std::nullopt},                  // determinant NaN
        {{inf, 0, 0, 1, 0, 0}, std::nullopt},                  // determinant infinite
        {{1, 0, 0, 1, nan, 0}, std::nullopt},                  // a NaN translation has no inverse
        {{0, 1, -1, 0, 3, 4}, Transform{0, -1, 1, 0, -4, 3}},  // quarter turn
        {Transform::identity(), Transform::identity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.transform.m11 << " " << c.transform.dx);
        const std::optional<Transform> inverse = c.transform.invert();
        ASSERT_EQ(inverse.has_value(), c.expected.has_value());
        if (c.expected) {
            expect_near(*inverse, *c.expected);
        }
    }
}

TEST(TransformTest, InverseUndoesTheMapping) {
    const Transform transform = Transform::multiply(Transform::rotation(30, {5, 7}), Transform::scale(2, 3));
    const Point point{12.5f, -4};
    const Point back = transform.invert()->apply(transform.apply(point));
    EXPECT_NEAR(back.x, point.x, 1e-4f);
    EXPECT_NEAR(back.y, point.y, 1e-4f);
}

TEST(TransformTest, MultiplyAppliesTheFirstThenTheSecond) {
    const struct {
        Transform first;
        Transform second;
        Transform expected;
    } cases[] = {
        // The translation is scaled too.
        {Transform::translation(10, 0), Transform::scale(2, 2), {2, 0, 0, 2, 20, 0}},
        {Transform::scale(2, 2), Transform::translation(10, 0), {2, 0, 0, 2, 10, 0}},
        {{1, 2, 3, 4, 5, 6}, Transform::identity(), {1, 2, 3, 4, 5, 6}},
        {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {25, 28, 57, 64, 100, 112}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Transform::multiply(c.first, c.second), c.expected);
        const Point point{3, -2};
        const Point twice = c.second.apply(c.first.apply(point));
        const Point once = Transform::multiply(c.first, c.second).apply(point);
        EXPECT_FLOAT_EQ(once.x, twice.x);
        EXPECT_FLOAT_EQ(once.y, twice.y);
    }
}

TEST(TransformTest, RotationTurnsClockwiseOnScreenAboutItsCentre) {
    const Transform quarter = Transform::rotation(90, {10, 10});
    const Point centre = quarter.apply({10, 10});
    const Point right = quarter.apply({20, 10});  // a point right of the centre goes below it
    EXPECT_NEAR(centre.x, 10, 1e-5f);
    EXPECT_NEAR(centre.y, 10, 1e-5f);
    EXPECT_NEAR(right.x, 10, 1e-5f);
    EXPECT_NEAR(right.y, 20, 1e-5f);
}

TEST(ColorTest, ColorrefHoldsRedInTheLowByte) {
    EXPECT_EQ(to_colorref({0x11, 0x22, 0x33}), 0x00332211u);
    EXPECT_EQ(color_from_colorref(0x00D77800), (Color{0, 120, 215}));
    EXPECT_EQ(color_from_colorref(0xFFFFFFFF), (Color{255, 255, 255}));  // the top byte is ignored
}

TEST(ColorTest, MixRoundsEachChannel) {
    const Color accent{0, 120, 215};
    EXPECT_EQ(mix(accent, 227, {0, 0, 0}), (Color{0, 107, 191}));
    EXPECT_EQ(mix(accent, 28, {255, 255, 255}), (Color{227, 240, 251}));
    EXPECT_EQ(mix({10, 20, 30}, 255, {200, 200, 200}), (Color{10, 20, 30}));
    EXPECT_EQ(mix({10, 20, 30}, 0, {200, 201, 202}), (Color{200, 201, 202}));
    EXPECT_EQ(mix({0, 0, 0}, 127, {255, 255, 255}), (Color{128, 128, 128}));  // (128 × 255 + 127) / 255
}

TEST(OpacityTest, ClampsToTheUnitRange) {
    const struct {
        float value;
        float expected;
    } cases[] = {{1.5f, 1}, {-0.2f, 0}, {0.25f, 0.25f}, {nan, 0}, {inf, 1}, {-inf, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_opacity(c.value), c.expected) << c.value;
    }
}

TEST(PathTest, RecordsSegmentsInOrder) {
    Path path;
    EXPECT_TRUE(path.empty());
    path.move_to({1, 2}).line_to({3, 4}).cubic_to({5, 6}, {7, 8}, {9, 10}).close();
    ASSERT_EQ(path.segments().size(), 4u);
    EXPECT_EQ(path.segments()[0].kind, PathSegmentKind::move_to);
    EXPECT_EQ(path.segments()[1].p1, (Point{3, 4}));
    EXPECT_EQ(path.segments()[2].kind, PathSegmentKind::cubic_to);
    EXPECT_EQ(path.segments()[2].p3, (Point{9, 10}));
    EXPECT_EQ(path.segments()[3].kind, PathSegmentKind::close);
}

TEST(CanvasRectTest, EmptyWhenAnySideIsNotPositive) {
    EXPECT_FALSE((CanvasRect{0, 0, 1, 1}.empty()));
    EXPECT_TRUE((CanvasRect{0, 0, 0, 1}.empty()));
    EXPECT_TRUE((CanvasRect{5, 0, 1, 1}.empty()));
    EXPECT_TRUE((CanvasRect{0, 0, nan, 1}.empty()));
}

}  // namespace
}  // namespace win32_ui::ui::graphics
