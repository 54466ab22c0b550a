// Locale-independent pieces of number formatting: the plain fixed-point text of a value
// and the trimming of trailing fraction zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win32_ui::modern {

// `value` in fixed notation with `fraction_digits` digits after a '.', a leading '-' for
// negatives and no grouping, whatever the C runtime's locale; at most 100 fraction digits,
// more than a double can ever carry. Non-finite values are not expected.
std::wstring classic_fixed_text(double value, std::uint32_t fraction_digits);

// Removes '0's from the end while more than `min_fraction_digits` digits follow the first
// `decimal_separator`, then the separator itself when nothing follows it. Works only at the
// end: a text ending in a sign or a parenthesis ("(1,234.50)") keeps all its digits.
std::wstring trim_fraction_zeros(std::wstring text, std::wstring_view decimal_separator,
                                 std::uint32_t min_fraction_digits);

}  // namespace win32_ui::modern
