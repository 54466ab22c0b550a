// Reading and writing the stored language and theme in the registry.
#include "Vantrel.App/window/stored_settings.h"

#include "Vantrel.App/string_table.h"
#include "base/unique_handle.h"

namespace vantrel::ui {

using win32_ui::ui::graphics::ThemeMode;

SettingsStore::SettingsStore(HKEY root, std::wstring key, std::wstring fallback_key)
    : root_(root), key_(std::move(key)), fallback_key_(std::move(fallback_key)) {}

std::optional<std::wstring> SettingsStore::read_language() const {
    for (const std::wstring* key : {&key_, &fallback_key_}) {
        wchar_t buffer[32] = {};  // 64 bytes: a longer value counts as absent
        DWORD size = sizeof(buffer);
        if (RegGetValueW(root_, key->c_str(), L"Language", RRF_RT_REG_SZ, nullptr, buffer, &size) == ERROR_SUCCESS) {
            return normalize_locale(buffer);
        }
    }
    return std::nullopt;
}

ThemeMode SettingsStore::read_theme() const {
    for (const std::wstring* key : {&key_, &fallback_key_}) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(root_, key->c_str(), L"Theme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS &&
            value < 3) {
            return static_cast<ThemeMode>(value);
        }
    }
    return ThemeMode::system;
}

LSTATUS SettingsStore::save_theme(ThemeMode mode) const {
    const DWORD value = static_cast<DWORD>(mode);
    return save_setting(L"Theme", REG_DWORD, &value, sizeof(value));
}

LSTATUS SettingsStore::save_language(std::wstring_view tag) const {
    const std::wstring terminated(tag);  // the stored size counts the terminating NUL
    return save_setting(L"Language", REG_SZ, terminated.c_str(),
                        static_cast<DWORD>((terminated.size() + 1) * sizeof(wchar_t)));
}

LSTATUS SettingsStore::save_setting(const wchar_t* name, DWORD type, const void* data, DWORD size) const {
    HKEY created = nullptr;
    const LSTATUS status = RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                           nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const UniqueRegistryKey key(created);
    RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
    return status;
}

}  // namespace vantrel::ui
