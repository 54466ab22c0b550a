#include "agent/identity/icon_geometry.h"

#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

std::string describe(const std::optional<IconRect>& rect) {
    if (!rect) {
        return "none";
    }
    return std::to_string(rect->x) + "," + std::to_string(rect->y) + " " + std::to_string(rect->width) + "x" +
           std::to_string(rect->height);
}

TEST(IconPlacementTest, ScalesTheLongerSideTo224AndCentres) {
    struct Case {
        IconRect box;
        std::uint32_t width;
        std::uint32_t height;
        std::optional<IconRect> expected;
    };
    const Case cases[] = {
        // A small shell icon is enlarged.
        {{6, 10, 20, 12}, 32, 32, IconRect{16, 61, 224, 134}},
        {{0, 0, 32, 32}, 32, 32, IconRect{16, 16, 224, 224}},
        // A large canvas with little content: cropped and enlarged.
        {{5, 7, 100, 60}, 256, 256, IconRect{16, 61, 224, 134}},
        {{0, 0, 1, 1}, 256, 256, IconRect{16, 16, 224, 224}},
        // Content filling a large canvas is kept as it is.
        {{28, 78, 200, 100}, 256, 256, std::nullopt},
        {{0, 0, 256, 256}, 256, 256, std::nullopt},
        {{0, 0, 65, 10}, 128, 128, std::nullopt},
        {{0, 0, 64, 10}, 128, 128, IconRect{16, 110, 224, 35}},
        // Only a large canvas counts: a wide but short one is scaled.
        {{0, 0, 200, 100}, 256, 127, IconRect{16, 72, 224, 112}},
        // A thin line keeps at least one pixel.
        {{0, 0, 1000, 1}, 1000, 100, IconRect{16, 127, 224, 1}},
        {{0, 0, 600, 1}, 1000, 1000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.box) + " on " + std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(describe(icon_placement(c.box, c.width, c.height)), describe(c.expected));
    }
}

TEST(IconContentBoxTest, HoldsEveryPixelWhoseAlphaIsAbove8) {
    constexpr std::uint32_t side = 8;
    std::vector<std::uint8_t> pixels(side * side * 4, 0);
    const auto set_alpha = [&](std::uint32_t x, std::uint32_t y, std::uint8_t alpha) {
        pixels[(y * side + x) * 4 + 3] = alpha;
    };
    EXPECT_EQ(icon_content_box(pixels, side, side), std::nullopt);

    set_alpha(0, 0, 8);  // faint enough to be dust
    set_alpha(7, 7, 8);
    EXPECT_EQ(icon_content_box(pixels, side, side), std::nullopt);

    set_alpha(2, 5, 9);
    set_alpha(6, 3, 255);
    EXPECT_EQ(describe(icon_content_box(pixels, side, side)), describe(IconRect{2, 3, 5, 3}));
}

}  // namespace
}  // namespace vantrel
