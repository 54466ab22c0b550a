#include "agent/policy/policy_text.h"

#include <system_error>

#include <windows.h>

#include "agent/identity/unique_handle.h"
#include "agent/identity/win32_error.h"

namespace vantrel {

std::wstring utf8_to_utf16(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (units <= 0) {
        throw_last_error("MultiByteToWideChar failed");
    }
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), units) != units) {
        throw_last_error("MultiByteToWideChar failed");
    }
    return result;
}

std::string utf16_to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int units = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        throw_last_error("WideCharToMultiByte failed");
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), units, result.data(), size, nullptr, nullptr) !=
        size) {
        throw_last_error("WideCharToMultiByte failed");
    }
    return result;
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
    return utf16_to_utf8(text);
}

}  // namespace vantrel
