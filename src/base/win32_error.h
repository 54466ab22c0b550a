// Turns failed Win32 calls into exceptions that carry the code and a fixed English text.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// Throws std::system_error (system category) with GetLastError's code and `text`,
// which names the failing call ("OpenSCManagerW failed").
[[noreturn]] void throw_last_error(const char* text);

// The same for codes that do not come from GetLastError: registry results, HRESULTs.
[[noreturn]] void throw_win32_error(std::uint32_t code, const char* text);

// The operating system's text for a Win32 code, in UTF-8 and without the trailing period
// and line break, as the system error category words it; that category's own text when
// the system has none (WFP results, for one).
std::string system_message(std::uint32_t code);

}  // namespace vantrel
