// The order of names as Windows lists them, checked against the system's own comparison.
#include "Vantrel.App/name_order.h"

#include <shlwapi.h>
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace vantrel::ui {
namespace {

int sign(int value) {
    return (value > 0) - (value < 0);
}

struct NameCase {
    const wchar_t* left;
    const wchar_t* right;
    int order;  // -1: left lists first, 0: equal, 1: right lists first
};

std::string describe(const NameCase& c) {
    return ::testing::PrintToString(std::wstring(c.left)) + " vs " + ::testing::PrintToString(std::wstring(c.right));
}

// Each case in both directions.
template <std::size_t count>
void expect_orders(const NameCase (&cases)[count]) {
    for (const NameCase& c : cases) {
        SCOPED_TRACE(describe(c));
        EXPECT_EQ(sign(compare_names(c.left, c.right)), c.order);
        EXPECT_EQ(sign(compare_names(c.right, c.left)), -c.order);
    }
}

// Cases in which Explorer, StrCmpLogicalW and this comparison all agree.
constexpr NameCase shared_cases[] = {
    {L"app2", L"app10", -1},
    {L"app0", L"app1", -1},
    {L"app10", L"app1", 1},
    {L"Backup 8", L"Backup 77", -1},
    {L"Backup 77", L"Backup 80", -1},
    {L"Backup 80", L"Backup 8", 1},
    {L"Mail", L"mail", 0},
    {L"MAIL", L"mailbox", -1},
    {L"a", L"b", -1},
    {L"B", L"a", 1},
    {L"", L"a", -1},
    {L"", L"", 0},
    {L"file9.txt", L"file10.txt", -1},
    {L"file10a", L"file10b", -1},
    {L"v1.2.10", L"v1.2.9", 1},
    {L"1", L"a", -1},  // a number before a letter
    {L"x2y", L"xay", -1},
    {L"7-Zip", L"Adobe", -1},
    {L"chat", L"chat 2", -1},  // a prefix first
    {L"Windows system", L"Windows network activity", 1},
    {L"\u00C9cole", L"\u00E9cole", 0},  // Latin-1 letters fold too
};

TEST(NameOrderTest, ComparesAsWindowsListsNames) {
    expect_orders(shared_cases);
}

// The shared cases give the same answers as the system's own comparison of names (under Wine,
// Wine's StrCmpLogicalW, which also compares numbers by value and letters in either case).
TEST(NameOrderTest, AgreesWithTheSystemsComparison) {
    for (const NameCase& c : shared_cases) {
        SCOPED_TRACE(describe(c));
        EXPECT_EQ(sign(StrCmpLogicalW(c.left, c.right)), sign(compare_names(c.left, c.right)));
    }
}

TEST(NameOrderTest, NumbersCompareByValueAtAnyLength) {
    const NameCase cases[] = {
        {L"a007", L"a7", 0},  // leading zeros do not count
        {L"a007", L"a8", -1},
        {L"n18446744073709551616", L"n18446744073709551615", 1},  // beyond 64 bits
        {L"n99999999999999999999999", L"n100000000000000000000000", -1},
        {L"1 2", L"1 10", -1},
        {L"0", L"00", 0},
    };
    expect_orders(cases);
}

// Explorer lists white space and punctuation before digits and digits before letters; other
// scripts come after the Latin letters in code-unit order.
TEST(NameOrderTest, SignsBeforeDigitsBeforeLetters) {
    const NameCase cases[] = {
        {L"a b", L"a1", -1},           {L"a_b", L"a1", -1},       {L"a1", L"ab", -1}, {L"(x)", L"x", -1},
        {L"\u5FAE\u4FE1", L"Zoom", 1}, {L"\u0416", L"\u0436", 0},  // Cyrillic capital and small zhe
        {L"\u03A9", L"\u03C9", 0},                                 // Greek omega
    };
    expect_orders(cases);
}

}  // namespace
}  // namespace vantrel::ui
