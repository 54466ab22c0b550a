// The Windows locale conventions the locale formatter applies itself: the grouping value of
// a number format and the twelve negative and four positive percent patterns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win32_ui::platform::windows {

// The NUMBERFMTW Grouping value of a LOCALE_SGROUPING text: its digits 1 to 9 in order up to
// the first '0', other characters skipped ("3;0" gives 3, "3;2;0" gives 32).
std::uint32_t number_grouping(std::wstring_view locale_grouping);

// `digits` with the percent `symbol` and, when `negative`, a plain '-', arranged by the
// LOCALE_INEGATIVEPERCENT pattern (0 to 11) or the LOCALE_IPOSITIVEPERCENT pattern (0 to 3);
// a pattern out of range counts as 0.
std::wstring percent_text(std::wstring_view digits, std::wstring_view symbol, bool negative, int pattern);

}  // namespace win32_ui::platform::windows
