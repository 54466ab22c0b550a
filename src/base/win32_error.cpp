#include "base/win32_error.h"

#include <system_error>

#include <windows.h>

#include "base/unique_handle.h"
#include "base/utf.h"

namespace vantrel {

void throw_last_error(const char* text) {
    throw_win32_error(GetLastError(), text);
}

void throw_win32_error(std::uint32_t code, const char* text) {
    throw std::system_error(static_cast<int>(code), std::system_category(), text);
}

std::string system_message(std::uint32_t code) {
    // The system error category of the C++ runtime asks for the ANSI text, which is not
    // UTF-8 on most non-English systems; the records and the wire carry UTF-8.
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const UniqueLocalMemory owner(buffer);
    std::wstring_view text(buffer, buffer != nullptr ? length : 0);
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::system_category().message(static_cast<int>(code));
    }
    return utf16_to_utf8(text, {InvalidText::replace});
}

}  // namespace vantrel
