// Every text the desktop program shows, in English ("en-US") and Simplified Chinese
// ("zh-CN"), as one process-wide resource bundle with English as its fallback; the lookup of
// a text by key for a locale; and the mapping of a language tag to one of the two locales.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32_ui/localization/localization_context.h"
#include "win32_ui/localization/resource_bundle.h"

namespace win32_ui::scaffold {
class Application;
}

namespace vantrel::ui {

inline constexpr wchar_t english_locale[] = L"en-US";
inline constexpr wchar_t chinese_locale[] = L"zh-CN";

// Turns a text key into the current language's text; what row builders and models are given
// so that they never hold a window or an application object.
using TextProvider = std::function<std::wstring(std::wstring_view key)>;

// Appends {"en-US", key, english} and then {"zh-CN", key, chinese}.
void add_string(std::vector<win32_ui::modern::ResourceEntry>& table, const wchar_t* key, const wchar_t* english,
                const wchar_t* chinese);

// Two entries per key, English first, key after key; the UI framework's own keys included.
std::vector<win32_ui::modern::ResourceEntry> build_string_table();

// The one bundle of the process, made on the first call (on any thread) and never changed;
// every call shares it.
std::shared_ptr<const win32_ui::modern::ResourceBundle> shared_string_bundle();

// The text of `key` in the context's locale, then in English; a key neither has goes to the
// context's missing-key provider and, without one, comes back as the key itself.
std::wstring text(const win32_ui::modern::LocalizationContext& context, std::wstring_view key);
// The same in the application's current locale and bundle; the scaffold's own dialog texts
// answer through its missing-key provider.
std::wstring text(const win32_ui::scaffold::Application& application, std::wstring_view key);

// The key of the desktop's own name for a built-in system application ("system:kernel",
// "system:unowned-network"), which it shows in the window's language whatever name the agent
// stored; null for every other application key.
const wchar_t* system_application_name_key(std::string_view application_key) noexcept;

// "zh-CN" for zh-CN, zh-SG, zh-Hans and zh-Hans-* in any case and with "_" or "-"; "en-US"
// for every other tag.
std::wstring normalize_locale(std::wstring_view tag);

}  // namespace vantrel::ui
