#include "agent/identity/lexical_path.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(LexicallyNormalPathTest, NormalisesElementsBelowTheRoot) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\Apps\\Tool.exe", L"C:\\Apps\\Tool.exe"},
        {L"C:/Apps/./bin/../Tool.exe", L"C:\\Apps\\Tool.exe"},
        {L"C:\\Apps\\\\bin\\", L"C:\\Apps\\bin"},
        {L"C:\\..\\..\\Tool.exe", L"C:\\Tool.exe"},
        {L"C:\\", L"C:\\"},
        {L"\\\\server\\share\\dir\\..\\Tool.exe", L"\\\\server\\share\\Tool.exe"},
        {L"//server/share/../Tool.exe", L"\\\\server\\share\\Tool.exe"},
        {L"\\\\?\\C:\\Apps\\.\\Tool.exe", L"\\\\?\\C:\\Apps\\Tool.exe"},
        {L"\\\\?\\UNC\\server\\share\\a\\..\\b", L"\\\\?\\UNC\\server\\share\\b"},
        {L"\\Apps\\..\\Tool.exe", L"\\Tool.exe"},
        {L"C:Apps\\..\\..\\Tool.exe", L"C:..\\Tool.exe"},
        {L"Apps\\..\\..\\Tool.exe", L"..\\Tool.exe"},
        {L"a\\b\\..", L"a"},
        {L"", L""},
    };
    for (const auto& [path, normal] : cases) {
        EXPECT_EQ(lexically_normal_path(path), normal) << path;
    }
}

TEST(PathWithoutExtendedPrefixTest, GivesTheOrdinaryForm) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\\\\?\\C:\\Windows\\notepad.exe", L"C:\\Windows\\notepad.exe"},
        {L"\\\\?\\UNC\\server\\share\\tool.exe", L"\\\\server\\share\\tool.exe"},
        {L"C:\\Windows", L"C:\\Windows"},
        {L"\\\\server\\share", L"\\\\server\\share"},
    };
    for (const auto& [final_path, ordinary] : cases) {
        EXPECT_EQ(path_without_extended_prefix(final_path), ordinary) << final_path;
    }
}

TEST(LowerAsciiLettersTest, LowersOnlyAToZ) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\PROGRAM Files\\App.EXE", L"c:\\program files\\app.exe"},
        {L"\u00C9COLE", L"\u00C9cole"},                          // capital E with acute accent stays
        {L"\u00C4\u03A3\u0130@[`{", L"\u00C4\u03A3\u0130@[`{"},  // non-ASCII letters and the neighbours of A-Z and a-z
    };
    for (const auto& [text, lowered] : cases) {
        EXPECT_EQ(lower_ascii_letters(text), lowered) << text;
    }
}

}  // namespace
}  // namespace vantrel
