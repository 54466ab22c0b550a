// Turns failed Win32 calls into exceptions that carry the code and a fixed English text.
#pragma once

#include <cstdint>

namespace vantrel {

// Throws std::system_error (system category) with GetLastError's code and `text`,
// which names the failing call ("OpenSCManagerW failed").
[[noreturn]] void throw_last_error(const char* text);

// The same for codes that do not come from GetLastError: registry results, HRESULTs.
[[noreturn]] void throw_win32_error(std::uint32_t code, const char* text);

}  // namespace vantrel
