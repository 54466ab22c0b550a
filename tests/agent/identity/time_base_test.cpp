#include "agent/identity/time_base.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct ConversionCase {
    const char* name;
    TimeAnchor anchor;
    std::int64_t qpc;
    std::int64_t expected_utc;
};

class TimeBaseConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TimeBaseConversionTest, ConvertsCounterToUtc) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(TimeBase(c.anchor).to_utc(c.qpc), c.expected_utc);
}

constexpr std::int64_t utc = 133'500'000'000'000'000;

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeBaseConversionTest,
    ::testing::Values(ConversionCase{"AnchorItself", {utc, 5000, 10'000'000}, 5000, utc},
                      ConversionCase{"FiveTicksAt10MHz", {utc, 5000, 10'000'000}, 5005, utc + 5},
                      ConversionCase{"OneTickAfterAt3MHzTruncates", {utc, 5000, 3'000'000}, 5001, utc + 3},
                      ConversionCase{"OneTickBeforeAt3MHzTruncatesTowardZero", {utc, 5000, 3'000'000}, 4999, utc - 3},
                      ConversionCase{"OneSecondLater", {utc, 0, 3'579'545}, 3'579'545, utc + 10'000'000},
                      ConversionCase{"FarBeforeAnchorClampsToZero", {1000, 1'000'000, 10'000'000}, 0, 0},
                      ConversionCase{"DifferenceEqualToUtcGivesZero", {1000, 2000, 10'000'000}, 1000, 0},
                      ConversionCase{"JustAboveZero", {1000, 2000, 10'000'000}, 1001, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeBaseTest, AnchorIsMidpointOfCounterReadings) {
    const TimeAnchor anchor = TimeBase::anchor_from_readings(10'000'000, 100, utc, 103);
    EXPECT_EQ(anchor.qpc, 101);
    EXPECT_EQ(anchor.utc_100ns, utc);
    EXPECT_EQ(anchor.qpc_frequency, 10'000'000);
}

TEST(TimeBaseTest, CapturedAnchorConvertsItsOwnCounterToItsOwnTime) {
    const TimeBase base;
    const TimeAnchor& anchor = base.anchor();
    EXPECT_GT(anchor.qpc_frequency, 0);
    EXPECT_GT(anchor.utc_100ns, 116'444'736'000'000'000);  // after 1970
    EXPECT_EQ(base.to_utc(anchor.qpc), anchor.utc_100ns);
}

TEST(TimeBaseTest, CaptureNowLeavesStoredAnchorUnchanged) {
    const TimeBase base;
    const TimeAnchor before = base.anchor();
    const TimeAnchor now = base.capture_now();
    EXPECT_GE(now.qpc, before.qpc);
    EXPECT_EQ(base.anchor().qpc, before.qpc);
    EXPECT_EQ(base.anchor().utc_100ns, before.utc_100ns);
}

}  // namespace
}  // namespace vantrel
