#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "win32_ui/graphics/system_theme.h"
#include "win32_ui/graphics/theme.h"

namespace win32_ui::ui::graphics {
namespace {

constexpr const wchar_t* personalize_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* light_theme_value = L"AppsUseLightTheme";

// Sets "AppsUseLightTheme" in this prefix's real registry for one test and puts back what was
// there before.
class LightThemeSetting {
public:
    LightThemeSetting() {
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, personalize_key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  key_.put(), nullptr),
                  ERROR_SUCCESS);
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key_.get(), light_theme_value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<BYTE> data(size);
            RegQueryValueExW(key_.get(), light_theme_value, nullptr, &type, data.data(), &size);
            previous_ = Saved{type, std::move(data)};
        }
    }
    ~LightThemeSetting() {
        if (previous_) {
            RegSetValueExW(key_.get(), light_theme_value, 0, previous_->type, previous_->data.data(),
                           static_cast<DWORD>(previous_->data.size()));
        } else {
            RegDeleteValueW(key_.get(), light_theme_value);
        }
    }

    void set_dword(DWORD value) {
        ASSERT_EQ(RegSetValueExW(key_.get(), light_theme_value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof(value)),
                  ERROR_SUCCESS);
    }
    void set_string(const std::wstring& value) {
        ASSERT_EQ(RegSetValueExW(key_.get(), light_theme_value, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void remove() { RegDeleteValueW(key_.get(), light_theme_value); }

private:
    struct Saved {
        DWORD type;
        std::vector<BYTE> data;
    };
    vantrel::UniqueRegistryKey key_;
    std::optional<Saved> previous_;
};

TEST(Win32SystemThemeTest, OnlyADwordZeroReadsAsDark) {
    LightThemeSetting setting;
    const struct {
        const char* name;
        void (*apply)(LightThemeSetting&);
        bool expect_dark;
    } cases[] = {
        {"0", [](LightThemeSetting& s) { s.set_dword(0); }, true},
        {"1", [](LightThemeSetting& s) { s.set_dword(1); }, false},
        {"missing", [](LightThemeSetting& s) { s.remove(); }, false},
        {"the string 0", [](LightThemeSetting& s) { s.set_string(L"0"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.apply(setting);
        EXPECT_EQ(win32_system_theme().apps_use_dark_theme(), c.expect_dark);
        const Palette expected = c.expect_dark ? dark_palette(default_accent) : light_palette(default_accent);
        EXPECT_EQ(resolve_palette(ThemeMode::system, default_accent), expected);
        EXPECT_EQ(resolve_palette(ThemeMode::light, default_accent), light_palette(default_accent));
    }
}

TEST(Win32SystemThemeTest, ReadsTheSystemColours) {
    EXPECT_EQ(win32_system_theme().system_color(SystemColor::window), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(win32_system_theme().system_color(SystemColor::gray_text), GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(win32_system_theme().system_color(SystemColor::light_3d), GetSysColor(COLOR_3DLIGHT));
}

TEST(Win32SystemThemeTest, HighContrastAgreesWithTheSystemSetting) {
    HIGHCONTRASTW settings{};
    settings.cbSize = sizeof(settings);
    const bool on = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(settings), &settings, 0) &&
                    (settings.dwFlags & HCF_HIGHCONTRASTON) != 0;
    EXPECT_EQ(high_contrast_active(), on);
    EXPECT_EQ(make_render_palette(light_palette(default_accent)).high_contrast, on);
}

}  // namespace
}  // namespace win32_ui::ui::graphics
