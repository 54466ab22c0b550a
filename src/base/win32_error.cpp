#include "base/win32_error.h"

#include <windows.h>

#include "base/unique_handle.h"
#include "base/utf.h"

namespace vantrel {
namespace {

class Win32Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }

    std::string message(int code) const override { return system_message(static_cast<std::uint32_t>(code)); }

    std::error_condition default_error_condition(int code) const noexcept override {
        return std::system_category().default_error_condition(code);
    }
};

}  // namespace

const std::error_category& win32_category() noexcept {
    static const Win32Category category;
    return category;
}

void throw_last_error(const char* text) {
    throw_win32_error(GetLastError(), text);
}

void throw_win32_error(std::uint32_t code, const char* text) {
    throw std::system_error(static_cast<int>(code), win32_category(), text);
}

std::string system_message(std::uint32_t code) {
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
        // Only an unknown code gets here, which the library words in English; the round trip
        // keeps the promise of UTF-8 whatever it says.
        return utf16_to_utf8(
            utf8_to_utf16(std::system_category().message(static_cast<int>(code)), InvalidText::replace));
    }
    return utf16_to_utf8(text, {InvalidText::replace});
}

std::error_code in_win32_category(std::error_code error) noexcept {
    if (error.category() == std::system_category()) {
        return {error.value(), win32_category()};
    }
    return error;
}

std::optional<std::uint32_t> win32_code(const std::error_code& error) noexcept {
    if (error.category() == win32_category() || error.category() == std::system_category()) {
        return static_cast<std::uint32_t>(error.value());
    }
    return std::nullopt;
}

}  // namespace vantrel
