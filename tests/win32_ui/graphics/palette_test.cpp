#include "win32_ui/graphics/palette.h"

#include <gtest/gtest.h>

#include "win32_ui/graphics/fake_system_theme.h"

namespace win32_ui::ui::graphics {
namespace {

constexpr Color accent_rgb{0, 120, 215};
constexpr Color white{255, 255, 255};

using Slots = std::array<Color, palette_color_count>;

void expect_slots(const Palette& palette, const Slots& expected) {
    for (std::size_t i = 0; i < palette_color_count; ++i) {
        EXPECT_EQ(color_from_colorref(palette.colors[i]), expected[i]) << "slot " << i;
        EXPECT_EQ(palette.colors[i] & 0xFF000000u, 0u) << "slot " << i;
    }
}

TEST(PaletteTest, LightAndDarkTables) {
    const Slots light{{{247, 248, 250},
                       {255, 255, 255},
                       {245, 247, 250},
                       {235, 239, 244},
                       {205, 211, 219},
                       {148, 158, 170},
                       {28, 32, 38},
                       {91, 99, 110},
                       {153, 159, 168},
                       accent_rgb,
                       {0, 107, 191},
                       {0, 96, 171},
                       {227, 240, 251},
                       white,
                       {203, 48, 56},
                       {180, 39, 47},
                       {158, 31, 39},
                       white,
                       accent_rgb}};
    const Slots dark{{{24, 26, 30},
                      {34, 37, 42},
                      {45, 49, 55},
                      {55, 60, 67},
                      {72, 78, 87},
                      {118, 128, 140},
                      {241, 244, 248},
                      {177, 184, 194},
                      {111, 118, 127},
                      accent_rgb,
                      {24, 133, 219},
                      {0, 99, 178},
                      {27, 54, 77},
                      white,
                      {224, 80, 88},
                      {239, 98, 105},
                      {193, 61, 69},
                      white,
                      accent_rgb}};
    const struct {
        const char* name;
        Palette palette;
        const Slots& expected;
        bool dark;
    } cases[] = {{"light", light_palette(default_accent), light, false},
                 {"dark", dark_palette(default_accent), dark, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_slots(c.palette, c.expected);
        EXPECT_EQ(c.palette.metrics, (std::array<std::int32_t, 8>{28, 6, 1, 12, 6, 3, 32, 7}));
        EXPECT_EQ(c.palette.dark, c.dark);
        EXPECT_FALSE(c.palette.high_contrast);
    }
}

TEST(PaletteTest, SlotsDerivedFromABlackAccent) {
    const Palette light = light_palette(0x00000000);
    const Palette dark = dark_palette(0x00000000);
    const struct {
        const Palette& palette;
        PaletteColor slot;
        Color expected;
    } cases[] = {
        {light, PaletteColor::accent_hover, {0, 0, 0}},
        {light, PaletteColor::accent_pressed, {0, 0, 0}},
        {light, PaletteColor::accent_subtle, {227, 227, 227}},
        {dark, PaletteColor::accent_hover, {24, 24, 24}},
        {dark, PaletteColor::accent_pressed, {0, 0, 0}},
        {dark, PaletteColor::accent_subtle, {27, 29, 33}},
        {light, PaletteColor::focus, {0, 0, 0}},
        {dark, PaletteColor::accent, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(color_from_colorref(c.palette.color(c.slot)), c.expected)
            << (c.palette.dark ? "dark " : "light ") << static_cast<int>(c.slot);
    }
}

TEST(PaletteTest, HighContrastTakesTheSystemColours) {
    FakeSystemTheme system;
    system.colors = {0x000001, 0x000002, 0x000003, 0x000004, 0x000005, 0x000006, 0x000007, 0x000008};
    const Palette palette = high_contrast_palette(system);
    // window 1, window text 2, highlight 3, highlight text 4, button face 5, 3D light 6,
    // button shadow 7, grey text 8.
    const std::array<std::uint32_t, palette_color_count> expected{1, 5, 6, 5, 7, 2, 2, 2, 8, 3,
                                                                  3, 3, 1, 4, 3, 3, 3, 4, 3};
    EXPECT_EQ(palette.colors, expected);
    EXPECT_TRUE(palette.high_contrast);
    EXPECT_EQ(palette.metrics, light_palette(default_accent).metrics);
}

TEST(PaletteTest, HighContrastIsDarkWhenTheWindowIsDarkerThanItsText) {
    FakeSystemTheme system;
    system.use_black_on_white();
    EXPECT_FALSE(high_contrast_palette(system).dark);
    system.use_white_on_black();
    EXPECT_TRUE(high_contrast_palette(system).dark);
    system.colors[0] = system.colors[1] = 0x00808080;  // equal luma is not darker
    EXPECT_FALSE(high_contrast_palette(system).dark);
}

TEST(PaletteTest, RenderPaletteConvertsEverySlot) {
    const FakeSystemTheme system;
    const Palette palette = dark_palette(default_accent);
    const RenderPalette render = make_render_palette(palette, system);
    for (std::size_t i = 0; i < palette_color_count; ++i) {
        EXPECT_EQ(to_colorref(render.colors[i]), palette.colors[i]) << "slot " << i;
    }
    EXPECT_EQ(render.color(PaletteColor::window), (Color{24, 26, 30}));
    EXPECT_TRUE(render.dark);
    EXPECT_FALSE(render.high_contrast);
}

TEST(PaletteTest, RenderPaletteReportsHighContrastSwitchedOnSinceThePaletteWasMade) {
    FakeSystemTheme system;
    const Palette light = light_palette(default_accent);
    system.high_contrast = true;
    EXPECT_TRUE(make_render_palette(light, system).high_contrast);
    EXPECT_FALSE(make_render_palette(light, system).dark);

    system.high_contrast = false;
    system.use_black_on_white();
    const Palette contrast = high_contrast_palette(system);
    system.high_contrast = false;
    EXPECT_TRUE(make_render_palette(contrast, system).high_contrast);  // the palette's own flag
}

TEST(PaletteTest, EqualityComparesEveryField) {
    Palette a = light_palette(default_accent);
    Palette b = a;
    EXPECT_EQ(a, b);
    b.metrics[7] = 8;
    EXPECT_NE(a, b);
    b = a;
    b.high_contrast = true;
    EXPECT_NE(a, b);
    EXPECT_NE(light_palette(default_accent), light_palette(0x00112233));
}

}  // namespace
}  // namespace win32_ui::ui::graphics
