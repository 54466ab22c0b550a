// Locale-tag normalisation, language subtags, lookup chains and script direction.
#include "win32_ui/localization/locale_tag.h"

#include <algorithm>
#include <array>
#include <cwctype>

namespace win32_ui::modern {
namespace {

void append_with_parents(std::vector<std::wstring>& chain, std::wstring_view tag) {
    std::wstring current = normalize_locale_tag(tag);
    while (!current.empty()) {
        if (std::find(chain.begin(), chain.end(), current) == chain.end()) {
            chain.push_back(current);
        }
        const auto cut = current.rfind(L'-');
        current.resize(cut == std::wstring::npos ? 0 : cut);
    }
}

}  // namespace

std::wstring normalize_locale_tag(std::wstring_view tag) {
    std::wstring normal;
    normal.reserve(tag.size());
    for (const wchar_t unit : tag) {
        normal.push_back(unit == L'_' ? L'-' : static_cast<wchar_t>(std::towlower(unit)));
    }
    return normal;
}

std::wstring language_subtag(std::wstring_view tag) {
    return normalize_locale_tag(tag.substr(0, tag.find_first_of(L"-_")));
}

std::vector<std::wstring> locale_chain(std::wstring_view locale, std::wstring_view fallback) {
    std::vector<std::wstring> chain;
    append_with_parents(chain, locale);
    append_with_parents(chain, fallback);
    return chain;
}

bool is_right_to_left_language(std::wstring_view tag) {
    static constexpr std::array<std::wstring_view, 10> right_to_left{L"ar", L"dv", L"fa", L"he", L"ku",
                                                                     L"ps", L"sd", L"ug", L"ur", L"yi"};
    const std::wstring language = language_subtag(tag);
    return std::find(right_to_left.begin(), right_to_left.end(), language) != right_to_left.end();
}

}  // namespace win32_ui::modern
