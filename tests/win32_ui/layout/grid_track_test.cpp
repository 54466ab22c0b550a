#include "win32_ui/layout/grid_track.h"

#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::layout {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

void expect_track(const GridTrack& track, GridTrackKind kind, float value, float min, float max) {
    EXPECT_EQ(track.kind, kind);
    EXPECT_EQ(track.value, value);
    EXPECT_EQ(track.min, min);
    EXPECT_EQ(track.max, max);
}

TEST(GridTrackTest, FactoriesApplyTheNonNegativeRule) {
    expect_track(GridTrack::fixed(-5, -1, 10), GridTrackKind::fixed, 0, 0, 10);
    expect_track(GridTrack::fixed(100), GridTrackKind::fixed, 100, 0, inf);
    expect_track(GridTrack::auto_sized(-3, 50), GridTrackKind::auto_sized, 1, 0, 50);
    expect_track(GridTrack::star(3, 20, -1), GridTrackKind::star, 3, 20, 0);
    expect_track(GridTrack::star(-2), GridTrackKind::star, 0, 0, inf);
    expect_track(GridTrack::star(nan), GridTrackKind::star, 0, 0, inf);
}

TEST(GridTrackTest, ClampKeepsALengthWithinTheLimits) {
    const struct {
        GridTrack track;
        float length;
        float expected;
    } cases[] = {
        {GridTrack::auto_sized(10, 100), 50, 50},
        {GridTrack::auto_sized(10, 100), 150, 100},
        {GridTrack::auto_sized(10, 100), 5, 10},
        {GridTrack::auto_sized(10, 100), -5, 10},
        {GridTrack::auto_sized(180, 100), 150, 180},  // a maximum below the minimum
        {GridTrack::star(1), 1e6f, 1e6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(c.track.clamp(c.length), c.expected);
    }
}

}  // namespace
}  // namespace win32_ui::layout
