#include "win32_ui/localization/number_text.h"

#include <gtest/gtest.h>

namespace win32_ui::modern {
namespace {

TEST(NumberTextTest, FixedTextIsPlainWhateverTheLocale) {
    EXPECT_EQ(classic_fixed_text(1234.5, 2), L"1234.50");
    EXPECT_EQ(classic_fixed_text(-0.125, 9), L"-0.125000000");
    EXPECT_EQ(classic_fixed_text(7, 0), L"7");
    EXPECT_EQ(classic_fixed_text(1e20, 1), L"100000000000000000000.0");
    EXPECT_EQ(classic_fixed_text(0.5, 1000).size(), 102u);  // capped at 100 fraction digits
}

TEST(NumberTextTest, TrimmingRemovesTrailingFractionZerosOnly) {
    const struct {
        const wchar_t* text;
        const wchar_t* separator;
        std::uint32_t min_digits;
        const wchar_t* expected;
    } cases[] = {
        {L"1,234.500000000", L".", 0, L"1,234.5"},
        {L"1,234.000000000", L".", 0, L"1,234"},
        {L"1,234.500", L".", 2, L"1,234.50"},
        {L"1,234.000", L".", 2, L"1,234.00"},
        {L"(1,234.50)", L".", 0, L"(1,234.50)"},  // negative order 0 keeps its zeros
        {L"1,234.50-", L".", 0, L"1,234.50-"},
        {L"1 234,500", L",", 0, L"1 234,5"},
        {L"12<sep>500", L"<sep>", 1, L"12<sep>5"},
        {L"12<sep>000", L"<sep>", 0, L"12"},
        {L"1000", L".", 0, L"1000"},
        {L"1.000", L"", 0, L"1.000"},
        {L"", L".", 0, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " min " << c.min_digits);
        EXPECT_EQ(trim_fraction_zeros(c.text, c.separator, c.min_digits), c.expected);
    }
}

}  // namespace
}  // namespace win32_ui::modern
