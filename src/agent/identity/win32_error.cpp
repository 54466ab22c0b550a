#include "agent/identity/win32_error.h"

#include <system_error>

#include <windows.h>

namespace vantrel {

void throw_last_error(const char* text) {
    throw_win32_error(GetLastError(), text);
}

void throw_win32_error(std::uint32_t code, const char* text) {
    throw std::system_error(static_cast<int>(code), std::system_category(), text);
}

}  // namespace vantrel
