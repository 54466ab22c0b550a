#include "base/own_executable.h"

#include <vector>

#include <windows.h>

#include "base/win32_error.h"

namespace vantrel {

std::wstring module_file_path() {
    constexpr DWORD capacity = 32768;  // the longest path Windows accepts
    std::vector<wchar_t> buffer(capacity);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
    if (length == 0 || length >= capacity) {
        throw_last_error("GetModuleFileNameW failed");
    }
    return std::wstring(buffer.data(), length);
}

std::wstring quote_argument(std::wstring_view text) {
    std::wstring quoted(1, L'"');
    std::size_t backslashes = 0;
    for (const wchar_t ch : text) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes only escape when a double quote follows them.
        if (ch == L'"') {
            quoted.append(2 * backslashes + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(ch);
        backslashes = 0;
    }
    // The closing quote follows: double the trailing backslashes so it stays a quote.
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace vantrel
