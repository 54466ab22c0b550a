// Grouping values and percent patterns of Windows locales.
#include "win32_ui/localization/windows_number_format.h"

#include <array>
#include <span>

namespace win32_ui::platform::windows {
namespace {

// '#' stands for the digits, '%' for the symbol; '-' and ' ' are themselves.
constexpr std::array<std::wstring_view, 12> negative_percent_patterns{
    L"-# %", L"-#%", L"-%#", L"%-#", L"%#-", L"#-%", L"#%-", L"-% #", L"# %-", L"% #-", L"% -#", L"#- %"};
constexpr std::array<std::wstring_view, 4> positive_percent_patterns{L"# %", L"#%", L"%#", L"% #"};

}  // namespace

std::uint32_t number_grouping(std::wstring_view locale_grouping) {
    std::uint32_t grouping = 0;
    for (const wchar_t unit : locale_grouping) {
        if (unit == L'0') {
            break;
        }
        if (unit >= L'1' && unit <= L'9') {
            grouping = grouping * 10 + static_cast<std::uint32_t>(unit - L'0');
        }
    }
    return grouping;
}

std::wstring percent_text(std::wstring_view digits, std::wstring_view symbol, bool negative, int pattern) {
    const auto patterns = negative ? std::span<const std::wstring_view>(negative_percent_patterns)
                                   : std::span<const std::wstring_view>(positive_percent_patterns);
    const std::wstring_view layout = pattern >= 0 && static_cast<std::size_t>(pattern) < patterns.size()
                                         ? patterns[static_cast<std::size_t>(pattern)]
                                         : patterns[0];
    std::wstring text;
    for (const wchar_t part : layout) {
        if (part == L'#') {
            text.append(digits);
        } else if (part == L'%') {
            text.append(symbol);
        } else {
            text.push_back(part);
        }
    }
    return text;
}

}  // namespace win32_ui::platform::windows
