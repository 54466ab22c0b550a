#include "win32_ui/graphics/theme.h"

#include <gtest/gtest.h>

#include "win32_ui/graphics/fake_system_theme.h"

namespace win32_ui::ui::graphics {
namespace {

TEST(ThemeTest, ModeAndUserSettingChooseThePalette) {
    const struct {
        std::uint32_t mode;
        bool dark_apps;
        bool expect_dark;
    } cases[] = {
        {0, true, true},  {0, false, false},                    // system: follows the user's setting
        {1, true, false}, {1, false, false},                    // light and dark ignore it
        {2, true, true},  {2, false, true},  {7, true, false},  // unknown modes resolve like light
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", dark apps " << c.dark_apps);
        FakeSystemTheme system;
        system.dark_apps = c.dark_apps;
        const Palette palette = resolve_palette(static_cast<ThemeMode>(c.mode), default_accent, system);
        EXPECT_EQ(palette, c.expect_dark ? dark_palette(default_accent) : light_palette(default_accent));
    }
}

TEST(ThemeTest, HighContrastWinsOverModeAndAccent) {
    FakeSystemTheme system;
    system.use_white_on_black();
    for (const std::uint32_t mode : {0u, 1u, 2u}) {
        const Palette palette = resolve_palette(static_cast<ThemeMode>(mode), 0x00112233, system);
        EXPECT_EQ(palette, high_contrast_palette(system)) << mode;
        EXPECT_TRUE(palette.high_contrast);
        EXPECT_TRUE(palette.dark);
    }
}

TEST(ThemeTest, RefreshReportsOnlyRealChanges) {
    FakeSystemTheme system;
    Theme theme(ThemeMode::system, default_accent, system);
    EXPECT_EQ(theme.palette(), light_palette(default_accent));
    EXPECT_FALSE(theme.refresh_palette());
    EXPECT_FALSE(theme.set_mode(ThemeMode::system));  // the same mode with nothing changed

    system.dark_apps = true;
    EXPECT_TRUE(theme.refresh_palette());
    EXPECT_EQ(theme.palette(), dark_palette(default_accent));

    EXPECT_FALSE(theme.set_mode(ThemeMode::dark));  // a new mode with the same result
    EXPECT_EQ(theme.mode(), ThemeMode::dark);
    EXPECT_TRUE(theme.set_mode(ThemeMode::light));

    system.use_black_on_white();
    EXPECT_TRUE(theme.set_mode(ThemeMode::light));  // same mode, but the system changed
    EXPECT_TRUE(theme.palette().high_contrast);
    system.colors[0] = 0x00FFFFFE;
    EXPECT_TRUE(theme.refresh_palette());  // one system colour differs
    EXPECT_EQ(theme.accent(), default_accent);
}

}  // namespace
}  // namespace win32_ui::ui::graphics
