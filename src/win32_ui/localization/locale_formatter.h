// The interface through which the framework formats numbers, percentages, dates and times
// by the conventions of a locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win32_ui::modern {

struct NumberFormatOptions {
    std::uint32_t min_fraction_digits = 0;
    std::uint32_t max_fraction_digits = 0;  // below the minimum counts as the minimum
    bool grouping = false;                  // thousands separators
};

struct CalendarDate {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
};

enum class DateStyle : std::uint32_t {
    short_date = 0,  // any value other than long_date formats short
    long_date = 1,
};

struct ClockTime {
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
};

struct TimeFormatOptions {
    bool seconds = false;
    bool twenty_four_hour = false;  // the 24-hour clock without an AM/PM marker
};

// Formats by the conventions of `locale`, a tag such as "zh-CN"; an empty tag means the
// user's default locale. Each operation answers the empty string when it cannot produce a
// text and never throws for bad input. Implementations are immutable and callable from any
// thread.
class LocaleFormatter {
public:
    virtual ~LocaleFormatter() = default;
    virtual std::wstring format_number(std::wstring_view locale, double value, NumberFormatOptions options) const = 0;
    // `value` is a fraction: 0.25 is 25 percent.
    virtual std::wstring format_percent(std::wstring_view locale, double value, NumberFormatOptions options) const = 0;
    virtual std::wstring format_date(std::wstring_view locale, CalendarDate date, DateStyle style) const = 0;
    virtual std::wstring format_time(std::wstring_view locale, ClockTime time, TimeFormatOptions options) const = 0;
};

}  // namespace win32_ui::modern
