// Text conversions of the policy records, which hold UTF-8, and the system's message for
// the code of a failed attempt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// Strict conversions: invalid input is not repaired, since a repaired image path would
// name another file. Throw std::system_error ("MultiByteToWideChar failed",
// "WideCharToMultiByte failed") with the system's code.
std::wstring utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::wstring_view text);

// The operating system's text for a Win32 code, in UTF-8 and without the trailing period
// and line break, as the system error category words it; that category's own text when
// the system has none (WFP results, for one).
std::string system_message(std::uint32_t code);

}  // namespace vantrel
