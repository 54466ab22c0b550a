// The desktop program's two stored settings, the display language and the theme, as values
// under the current user's registry key; read once at start-up, written by the settings commands.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "win32_ui/graphics/theme.h"

namespace vantrel::ui {

inline constexpr wchar_t settings_key[] = L"Software\\Kelvarix\\Vantrel";
// Read after the program's own key, never written.
inline constexpr wchar_t fallback_settings_key[] = L"Software\\Vantrel\\Win32UI";

// The registry location is the seam: tests give keys of their own, so that they never change
// what other programs of the same user read. Immutable; any thread.
class SettingsStore {
public:
    SettingsStore(HKEY root = HKEY_CURRENT_USER, std::wstring key = settings_key,
                  std::wstring fallback_key = fallback_settings_key);

    // "en-US" or "zh-CN" from the first key whose "Language" is a string of at most 31
    // characters; empty when neither has one (the caller then takes the user's UI language).
    std::optional<std::wstring> read_language() const;
    // The first "Theme" DWORD below 3; the system mode when neither key has one.
    win32_ui::ui::graphics::ThemeMode read_theme() const;

    // Write under the program's key, creating it; the result is the Win32 status of opening
    // the key (a failing write of the value is not reported, as the user cannot act on it).
    LSTATUS save_theme(win32_ui::ui::graphics::ThemeMode mode) const;
    LSTATUS save_language(std::wstring_view tag) const;

    const std::wstring& key() const noexcept { return key_; }

private:
    LSTATUS save_setting(const wchar_t* name, DWORD type, const void* data, DWORD size) const;

    HKEY root_;  // a predefined key, not owned
    std::wstring key_;
    std::wstring fallback_key_;
};

}  // namespace vantrel::ui
