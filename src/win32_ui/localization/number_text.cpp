// Fixed-point number text and fraction trimming.
#include "win32_ui/localization/number_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace win32_ui::modern {

std::wstring classic_fixed_text(double value, std::uint32_t fraction_digits) {
    constexpr std::uint32_t most_fraction_digits = 100;
    const auto precision = static_cast<int>(std::min(fraction_digits, most_fraction_digits));
    // Sign, the integer digits of the largest double, point and fraction.
    char buffer[1 + std::numeric_limits<double>::max_exponent10 + 1 + 1 + most_fraction_digits];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed, precision);
    return std::wstring(std::begin(buffer), result.ptr);
}

std::wstring trim_fraction_zeros(std::wstring text, std::wstring_view decimal_separator,
                                 std::uint32_t min_fraction_digits) {
    if (decimal_separator.empty()) {
        return text;
    }
    const auto separator = text.find(decimal_separator);
    if (separator == std::wstring::npos) {
        return text;
    }
    const std::size_t fraction_start = separator + decimal_separator.size();
    const std::size_t shortest = fraction_start + min_fraction_digits;
    while (text.size() > shortest && text.back() == L'0') {
        text.pop_back();
    }
    if (text.size() == fraction_start) {
        text.resize(separator);
    }
    return text;
}

}  // namespace win32_ui::modern
