#include "win32_ui/localization/windows_locale_formatter.h"

#include <windows.h>

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "win32_ui/localization/localization_context.h"

namespace win32_ui::platform::windows {
namespace {

using modern::CalendarDate;
using modern::ClockTime;
using modern::DateStyle;
using modern::NumberFormatOptions;
using modern::TimeFormatOptions;

// Windows knows no locale by this name: its calls fail with ERROR_INVALID_PARAMETER.
constexpr const wchar_t* unknown_locale = L"qx-QX";
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// What the platform itself answers for a date or time, to compare with where Wine's
// wording may differ from Windows.
std::wstring direct_date(const wchar_t* locale, CalendarDate date, DWORD flags) {
    SYSTEMTIME instant{};
    instant.wYear = static_cast<WORD>(date.year);
    instant.wMonth = static_cast<WORD>(date.month);
    instant.wDay = static_cast<WORD>(date.day);
    wchar_t buffer[128] = {};
    const int length = GetDateFormatEx(locale, flags, &instant, nullptr, buffer, 128, nullptr);
    return length > 1 ? std::wstring(buffer, static_cast<std::size_t>(length - 1)) : std::wstring();
}

std::wstring direct_time(const wchar_t* locale, ClockTime time, DWORD flags) {
    SYSTEMTIME instant{};
    instant.wHour = static_cast<WORD>(time.hour);
    instant.wMinute = static_cast<WORD>(time.minute);
    instant.wSecond = static_cast<WORD>(time.second);
    wchar_t buffer[128] = {};
    const int length = GetTimeFormatEx(locale, flags, &instant, nullptr, buffer, 128);
    return length > 1 ? std::wstring(buffer, static_cast<std::size_t>(length - 1)) : std::wstring();
}

class WindowsLocaleFormatterTest : public testing::Test {
protected:
    const modern::LocaleFormatter& formatter = *shared_locale_formatter();
};

TEST_F(WindowsLocaleFormatterTest, IsOneSharedInstance) {
    EXPECT_EQ(shared_locale_formatter(), shared_locale_formatter());
}

TEST_F(WindowsLocaleFormatterTest, NumbersInEnglish) {
    const struct {
        double value;
        NumberFormatOptions options;
        const wchar_t* expected;
    } cases[] = {
        {1234.5, {0, 15, true}, L"1,234.5"},  // 15 digits cut to 9, trailing zeros trimmed
        {1234.5, {0, 15, false}, L"1234.5"},   {1234.5, {2, 2, true}, L"1,234.50"},
        {1000, {0, 15, true}, L"1,000"},       {1234567.125, {0, 2, true}, L"1,234,567.12"},
        {-1234.5, {0, 3, true}, L"-1,234.5"},  {0.25, {0, 2, false}, L"0.25"},
        {2.5, {12, 0, false}, L"2.500000000"},  // the minimum is cut to 9 as well
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatter.format_number(L"en-US", c.value, c.options), c.expected);
    }
}

TEST_F(WindowsLocaleFormatterTest, EmptyLocaleIsTheUsersDefault) {
    // The tests run with an English user locale.
    EXPECT_EQ(formatter.format_number(L"", 1234.5, {0, 15, true}), L"1,234.5");
}

TEST_F(WindowsLocaleFormatterTest, UnknownLocaleFormatsAsTheUsersDefault) {
    SYSTEMTIME instant{};
    instant.wYear = 2024;
    instant.wMonth = 5;
    instant.wDay = 17;
    SetLastError(0);
    ASSERT_EQ(GetDateFormatEx(unknown_locale, DATE_SHORTDATE, &instant, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_EQ(formatter.format_number(unknown_locale, 1234.5, {0, 15, true}), L"1,234.5");
    EXPECT_EQ(formatter.format_percent(unknown_locale, 0.5, {0, 2, false}),
              formatter.format_percent(L"", 0.5, {0, 2, false}));
    const CalendarDate date{2024, 5, 17};
    EXPECT_EQ(formatter.format_date(unknown_locale, date, DateStyle::long_date),
              direct_date(nullptr, date, DATE_LONGDATE));
    const ClockTime time{13, 5, 9};
    EXPECT_EQ(formatter.format_time(unknown_locale, time, {true, false}), direct_time(nullptr, time, 0));
}

TEST_F(WindowsLocaleFormatterTest, ValuesThatAreNotFiniteGiveNoText) {
    for (const double value : {nan, inf, -inf}) {
        EXPECT_EQ(formatter.format_number(L"en-US", value, {0, 2, true}), L"");
        EXPECT_EQ(formatter.format_percent(L"en-US", value, {0, 2, true}), L"");
    }
}

TEST_F(WindowsLocaleFormatterTest, PercentagesUseTheLocalePatternsWithAPlainMinus) {
    EXPECT_EQ(formatter.format_percent(L"en-US", -0.25, {0, 0, false}), L"-25%");
    EXPECT_EQ(formatter.format_percent(L"en-US", 0.5, {0, 2, false}), L"50%");
    EXPECT_EQ(formatter.format_percent(L"en-US", 12.345, {1, 1, true}), L"1,234.5%");
}

TEST_F(WindowsLocaleFormatterTest, DatesAreCheckedThenFormattedByWindows) {
    const CalendarDate date{2024, 5, 17};
    EXPECT_EQ(formatter.format_date(L"en-US", date, DateStyle::short_date),
              direct_date(L"en-US", date, DATE_SHORTDATE));
    EXPECT_EQ(formatter.format_date(L"en-US", date, DateStyle::long_date), direct_date(L"en-US", date, DATE_LONGDATE));
    EXPECT_EQ(formatter.format_date(L"en-US", date, static_cast<DateStyle>(7)),
              direct_date(L"en-US", date, DATE_SHORTDATE));
    EXPECT_FALSE(formatter.format_date(L"en-US", date, DateStyle::short_date).empty());

    for (const CalendarDate rejected : {CalendarDate{2024, 0, 1}, CalendarDate{2024, 13, 1}, CalendarDate{10000, 1, 1},
                                        CalendarDate{0, 1, 1}, CalendarDate{2024, 1, 0}, CalendarDate{2024, 1, 32}}) {
        EXPECT_EQ(formatter.format_date(L"en-US", rejected, DateStyle::short_date), L"")
            << rejected.year << "-" << rejected.month << "-" << rejected.day;
    }
    // Accepted by the range check; Windows refuses it for the locale and the user default.
    EXPECT_EQ(formatter.format_date(L"en-US", {2023, 2, 31}, DateStyle::short_date), L"");
}

TEST_F(WindowsLocaleFormatterTest, TimesAreCheckedThenFormattedByWindows) {
    const ClockTime time{13, 5, 9};
    EXPECT_EQ(formatter.format_time(L"en-US", time, {false, true}), L"13:05");
    EXPECT_EQ(formatter.format_time(L"en-US", time, {true, true}),
              direct_time(L"en-US", time, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER));
    EXPECT_EQ(formatter.format_time(L"en-US", time, {false, false}), direct_time(L"en-US", time, TIME_NOSECONDS));
    EXPECT_EQ(formatter.format_time(L"en-US", time, {true, false}), direct_time(L"en-US", time, 0));

    for (const ClockTime rejected : {ClockTime{24, 0, 0}, ClockTime{-1, 0, 0}, ClockTime{0, 60, 0}, ClockTime{0, 0, 60},
                                     ClockTime{0, -1, 0}, ClockTime{0, 0, -1}}) {
        EXPECT_EQ(formatter.format_time(L"en-US", rejected, {true, true}), L"")
            << rejected.hour << ":" << rejected.minute << ":" << rejected.second;
    }
}

TEST_F(WindowsLocaleFormatterTest, FormatsTheCountOfPluralTexts) {
    modern::LocalizationContext context(L"en-US");
    context.set_formatter(shared_locale_formatter());
    const auto plural = [](std::wstring key, double count) {
        return modern::LocalizedText{modern::LocalizedTextKind::plural_key, std::move(key), {}, count, {}};
    };
    EXPECT_EQ(context.resolve(plural(L"{count} bytes", 1234.5)), L"1,234.5 bytes");
    EXPECT_EQ(context.resolve(plural(L"[{count}]", nan)), L"[]");
}

}  // namespace
}  // namespace win32_ui::platform::windows
