#include "win32_ui/localization/windows_number_format.h"

#include <gtest/gtest.h>

namespace win32_ui::platform::windows {
namespace {

TEST(WindowsNumberFormatTest, GroupingReadsDigitsUpToTheFirstZero) {
    const struct {
        const wchar_t* text;
        std::uint32_t expected;
    } cases[] = {{L"3;0", 3}, {L"3;2;0", 32}, {L"3", 3}, {L"0", 0}, {L"", 0}, {L"3;2;0;4", 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(number_grouping(c.text), c.expected) << c.text;
    }
}

TEST(WindowsNumberFormatTest, PercentPatterns) {
    const wchar_t* const negative[] = {L"-25 %", L"-25%",  L"-%25",  L"%-25",  L"%25-",  L"25-%",
                                       L"25%-",  L"-% 25", L"25 %-", L"% 25-", L"% -25", L"25- %"};
    for (int pattern = 0; pattern < 12; ++pattern) {
        EXPECT_EQ(percent_text(L"25", L"%", true, pattern), negative[pattern]) << pattern;
    }
    const wchar_t* const positive[] = {L"25 %", L"25%", L"%25", L"% 25"};
    for (int pattern = 0; pattern < 4; ++pattern) {
        EXPECT_EQ(percent_text(L"25", L"%", false, pattern), positive[pattern]) << pattern;
    }
    EXPECT_EQ(percent_text(L"25", L"pct", true, 12), L"-25 pct");
    EXPECT_EQ(percent_text(L"25", L"pct", true, -1), L"-25 pct");
    EXPECT_EQ(percent_text(L"25", L"%", false, 4), L"25 %");
}

}  // namespace
}  // namespace win32_ui::platform::windows
