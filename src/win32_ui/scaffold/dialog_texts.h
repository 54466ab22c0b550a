// The built-in texts of the scaffold's dialogs (button labels and message-box headings) and of
// the caption bar's buttons in English and Chinese, served for the keys that a bundle lacks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "win32_ui/localization/localized_text.h"

namespace win32_ui::scaffold {

// The prefix of every built-in dialog key.
inline constexpr std::wstring_view dialog_key_prefix = L"scaffold.dialog.";

// The key "scaffold.dialog." followed by the name ("ok", "yes", "question", ...).
modern::LocalizedText dialog_text(std::wstring_view name);

// Chinese for a locale tag that starts with "zh" or "ZH" (only these two case forms);
// English for every other.
bool uses_chinese_dialog_texts(std::wstring_view locale) noexcept;

// The text of one of the 13 built-in dialog keys or the 3 caption-button keys in the language
// of the locale; none for any other key.
std::optional<std::wstring_view> builtin_dialog_text(std::wstring_view key, std::wstring_view locale) noexcept;

}  // namespace win32_ui::scaffold
