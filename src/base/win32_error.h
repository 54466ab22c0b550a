// Turns failed Win32 calls into exceptions that carry the code and a fixed English text,
// and words Win32 codes in the system's own language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "base/win32_category.h"

namespace vantrel {

// Throws std::system_error (`win32_category`) with GetLastError's code and `text`,
// which names the failing call ("OpenSCManagerW failed").
[[noreturn]] void throw_last_error(const char* text);

// The same for codes that do not come from GetLastError: registry results, HRESULTs.
[[noreturn]] void throw_win32_error(std::uint32_t code, const char* text);

// The operating system's text for a Win32 code, in UTF-8 and without the trailing period
// and line break, in the user's language; the C++ library's text when the system has none
// (WFP results, for one).
std::string system_message(std::uint32_t code);

// `error` worded by `win32_category` when it holds a code of the C++ library's system
// category (as the file system library's errors do); any other error as it is.
std::error_code in_win32_category(std::error_code error) noexcept;

// The Win32 code an error carries: one of `win32_category`, or of the C++ library's
// system category (which holds Win32 codes on Windows too).
std::optional<std::uint32_t> win32_code(const std::error_code& error) noexcept;

}  // namespace vantrel
