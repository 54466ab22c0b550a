// DPI and zoom arithmetic: the zoom's normalisation and the conversions.
#include "win32_ui/platform/dpi_scale.h"

#include <limits>

#include <gtest/gtest.h>

namespace win32_ui::platform {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(DpiScaleTest, ScaleIsClampedAndNonFiniteCountsAsOne) {
    struct Case {
        float given;
        float stored;
    };
    for (const Case test :
         {Case{5, 2}, Case{0.1f, 0.5f}, Case{nan, 1}, Case{inf, 1}, Case{-inf, 1}, Case{1.25f, 1.25f}, Case{0, 0.5f}}) {
        EXPECT_EQ(normalize_scale(test.given), test.stored) << test.given;
    }
}

TEST(DpiScaleTest, ChangesBelowOneTenThousandthAreIgnored) {
    EXPECT_FALSE(scale_differs(1.0f, 1.00005f));
    EXPECT_FALSE(scale_differs(1.0f, nan));   // NaN asks for 1
    EXPECT_FALSE(scale_differs(2.0f, 5.0f));  // 5 asks for 2
    EXPECT_TRUE(scale_differs(1.0f, 1.0002f));
    EXPECT_TRUE(scale_differs(1.0f, 5.0f));
}

TEST(DpiScaleTest, ConvertsBetweenDipsPixelsAndPoints) {
    const DpiScale scale(144, 1.5f);
    EXPECT_FLOAT_EQ(scale.to_pixels(96), 216);
    EXPECT_FLOAT_EQ(scale.to_dips(216), 96);
    EXPECT_FLOAT_EQ(scale.points_to_pixels(72), 216);
    EXPECT_FLOAT_EQ(scale.scaled(10), 15);
    EXPECT_EQ(scale.effective_dpi(), 216u);

    for (const float dpi : {0.0f, -96.0f, nan, inf}) {
        const DpiScale fallback(dpi, 1);
        EXPECT_EQ(fallback.dpi(), 96) << dpi;
        EXPECT_EQ(fallback.effective_dpi(), 96u);
    }
    EXPECT_EQ(DpiScale(1, 0.5f).effective_dpi(), 1u);  // never 0
}

}  // namespace
}  // namespace win32_ui::platform
