#include "base/own_executable.h"

#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

namespace vantrel {
namespace {

// The arguments CommandLineToArgvW splits `arguments` into, after a program name.
std::vector<std::wstring> split(const std::wstring& arguments) {
    const std::wstring line = L"program.exe " + arguments;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> result(argv + 1, argv + count);
    LocalFree(argv);
    return result;
}

TEST(QuoteArgumentTest, QuotesAndEscapes) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L"\"\""},
        {L"plain", L"\"plain\""},
        {L"C:\\Program Files\\Vantrel", L"\"C:\\Program Files\\Vantrel\""},
        {L"C:\\folder\\", L"\"C:\\folder\\\\\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"a\\\\b", L"\"a\\\\b\""},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(quote_argument(text), quoted) << text;
    }
}

TEST(QuoteArgumentTest, WindowsSplitterGivesTheTextBack) {
    const std::wstring texts[] = {L"",           L"C:\\folder\\", L"x \"y\" z", L"\\\\server\\share\\",
                                  L"tail\\\\\"", L"S-1-5-21"};
    for (const std::wstring& text : texts) {
        const std::vector<std::wstring> arguments = split(quote_argument(text) + L" " + quote_argument(L"next"));
        ASSERT_EQ(arguments.size(), 2u) << text;
        EXPECT_EQ(arguments[0], text);
        EXPECT_EQ(arguments[1], L"next");
    }
}

TEST(ModuleFilePathTest, NamesTheRunningExecutable) {
    const std::wstring path = module_file_path();
    EXPECT_EQ(path.find(L':'), 1u) << "an absolute drive path";
    EXPECT_NE(path.find(L"vantrel_base_tests.exe"), std::wstring::npos);
}

}  // namespace
}  // namespace vantrel
