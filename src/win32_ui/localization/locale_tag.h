// Operations on locale tags such as "zh-CN": normal form, language, the chain of tags a
// lookup tries, and the direction of the script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32_ui::modern {

// Every '_' becomes '-', every other character is lower-cased: "zh_Hans_CN" is "zh-hans-cn".
std::wstring normalize_locale_tag(std::wstring_view tag);

// The part before the first '-' or '_' (the whole tag without either), lower-cased.
std::wstring language_subtag(std::wstring_view tag);

// The normalised locale followed by each shorter tag cut at its last '-', then the same for
// the fallback, without repeats or empty tags: "zh-CN" with "en-US" gives zh-cn, zh, en-us, en.
std::vector<std::wstring> locale_chain(std::wstring_view locale, std::wstring_view fallback);

// Whether the language of `tag` is written right to left (ar, dv, fa, he, ku, ps, sd, ug,
// ur, yi).
bool is_right_to_left_language(std::wstring_view tag);

}  // namespace win32_ui::modern
