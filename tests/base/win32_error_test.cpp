#include "base/win32_error.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <windows.h>

#include "base/unique_handle.h"
#include "base/utf.h"

namespace vantrel {
namespace {

TEST(Win32ErrorTest, ThrowsTheCodeWithTheCallsNameAndTheSystemsText) {
    try {
        SetLastError(5);
        throw_last_error("OpenSCManagerW failed");
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), 5);
        EXPECT_EQ(&error.code().category(), &win32_category());
        EXPECT_EQ(std::string(error.what()), "OpenSCManagerW failed: " + system_message(5));
    }
}

TEST(Win32ErrorTest, SystemMessageHasNoTrailingPunctuation) {
    for (const std::uint32_t code : {5u, 1722u, 1764u, 0x80320003u}) {
        const std::string message = system_message(code);
        ASSERT_FALSE(message.empty()) << code;
        EXPECT_NE(message.back(), '.') << code;
        EXPECT_NE(message.back(), '\n') << code;
        EXPECT_NO_THROW(utf8_to_utf16(message)) << code;
    }
}

TEST(Win32ErrorTest, CodesKeepTheirMeaningAcrossCategories) {
    const std::error_code access_denied(ERROR_ACCESS_DENIED, win32_category());
    EXPECT_EQ(access_denied.message(), system_message(ERROR_ACCESS_DENIED));
    EXPECT_EQ(access_denied.default_error_condition(),
              std::error_code(ERROR_ACCESS_DENIED, std::system_category()).default_error_condition());

    EXPECT_EQ(win32_code(access_denied), ERROR_ACCESS_DENIED);
    EXPECT_EQ(win32_code(std::error_code(ERROR_BROKEN_PIPE, std::system_category())), ERROR_BROKEN_PIPE);
    EXPECT_EQ(win32_code(std::make_error_code(std::errc::permission_denied)), std::nullopt);

    EXPECT_EQ(in_win32_category(std::error_code(ERROR_PIPE_BUSY, std::system_category())),
              std::error_code(ERROR_PIPE_BUSY, win32_category()));
    const std::error_code generic = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_EQ(in_win32_category(generic), generic);
}

// The system's own text for `code`, read here apart from the code under test.
std::wstring format_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const UniqueLocalMemory owner(buffer);
    std::wstring text(buffer, buffer != nullptr ? length : 0);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.')) {
        text.pop_back();
    }
    return text;
}

bool holds_chinese(std::wstring_view text) {
    for (const wchar_t unit : text) {
        if (unit >= 0x4E00 && unit <= 0x9FFF) {
            return true;
        }
    }
    return false;
}

// A Chinese system words its errors in Chinese, and its ANSI code page (GBK) is no UTF-8:
// the texts must reach every message whole, in UTF-8. Runs in a CTest entry of its own
// that starts the suite under a Chinese locale (Wine takes the language and code page of
// a process from the locale it starts with).
TEST(Win32ErrorLocaleTest, ChineseSystemTextsReachEveryMessageWhole) {
    const char* locale = std::getenv("VANTREL_TEST_LOCALE");
    if (locale == nullptr || std::string(locale) != "zh-CN") {
        GTEST_SKIP() << "runs under a Chinese locale only";
    }
    ASSERT_EQ(GetACP(), 936u) << "the process did not start with the Chinese locale";
    for (const DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_BROKEN_PIPE, ERROR_PIPE_BUSY}) {
        SCOPED_TRACE(code);
        const std::wstring text = format_message(code);
        ASSERT_TRUE(holds_chinese(text));
        const std::string expected = utf16_to_utf8(text);
        EXPECT_EQ(system_message(code), expected);
        EXPECT_EQ(std::error_code(static_cast<int>(code), win32_category()).message(), expected);
        try {
            throw_win32_error(code, "OpenSCManagerW failed");
        } catch (const std::system_error& error) {
            EXPECT_EQ(std::string(error.what()), "OpenSCManagerW failed: " + expected);
        }
        const std::filesystem::filesystem_error moved(
            "rename", std::filesystem::path(L"a"), std::filesystem::path(L"b"),
            in_win32_category(std::error_code(static_cast<int>(code), std::system_category())));
        EXPECT_NE(std::string(moved.what()).find(expected), std::string::npos) << moved.what();
    }
    try {
        utf8_to_utf16("\xff");
        ADD_FAILURE() << "accepted";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "Text is not valid UTF-8: " + system_message(no_unicode_translation));
        EXPECT_NO_THROW(utf8_to_utf16(error.what()));
    }
}

}  // namespace
}  // namespace vantrel
