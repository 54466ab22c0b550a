// Numbers, percentages, dates and times through GetLocaleInfoEx, GetNumberFormatEx,
// GetDateFormatEx and GetTimeFormatEx, retried once with the user's default locale when a
// named locale yields nothing.
#include "win32_ui/localization/windows_locale_formatter.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "win32_ui/localization/number_text.h"
#include "win32_ui/localization/windows_number_format.h"

namespace win32_ui::platform::windows {
namespace {

using modern::CalendarDate;
using modern::ClockTime;
using modern::DateStyle;
using modern::NumberFormatOptions;
using modern::TimeFormatOptions;

// The most fraction digits GetNumberFormatEx accepts.
constexpr std::uint32_t most_fraction_digits = 9;

// Asks `call(buffer, length)` first for the length (buffer null, length 0), then for the
// text; empty when either call fails.
template <typename TextCall>
std::wstring query_text(TextCall call) {
    const int length = call(nullptr, 0);
    if (length <= 1) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length));
    const int written = call(buffer.data(), length);
    if (written <= 0) {
        return {};
    }
    return std::wstring(buffer.data(), static_cast<std::size_t>(written - 1));
}

// A locale as the Windows calls take it: null for the user's default locale.
class LocaleName {
public:
    explicit LocaleName(std::wstring_view tag) : tag_(tag) {}
    LPCWSTR get() const noexcept { return tag_.empty() ? nullptr : tag_.c_str(); }
    bool is_user_default() const noexcept { return tag_.empty(); }
    void use_user_default() noexcept { tag_.clear(); }

    std::wstring string(LCTYPE type, std::wstring_view fallback) const {
        std::wstring text =
            query_text([&](LPWSTR buffer, int length) { return GetLocaleInfoEx(get(), type, buffer, length); });
        return text.empty() ? std::wstring(fallback) : text;
    }

    int number(LCTYPE type, int fallback) const {
        wchar_t buffer[16] = {};
        if (GetLocaleInfoEx(get(), type, buffer, static_cast<int>(std::size(buffer))) == 0) {
            return fallback;
        }
        wchar_t* end = nullptr;
        const long value = std::wcstol(buffer, &end, 10);
        return end == buffer ? fallback : static_cast<int>(value);
    }

private:
    std::wstring tag_;
};

std::wstring number_text(const LocaleName& name, double value, NumberFormatOptions options) {
    if (!std::isfinite(value)) {
        return {};
    }
    const std::uint32_t min_digits = std::min(options.min_fraction_digits, most_fraction_digits);
    const std::uint32_t max_digits =
        std::min(std::max(options.min_fraction_digits, options.max_fraction_digits), most_fraction_digits);

    std::wstring decimal = name.string(LOCALE_SDECIMAL, L".");
    std::wstring thousand = options.grouping ? name.string(LOCALE_STHOUSAND, L",") : std::wstring();
    NUMBERFMTW format{};
    format.NumDigits = max_digits;
    format.LeadingZero = static_cast<UINT>(name.number(LOCALE_ILZERO, 1));
    format.Grouping = options.grouping ? number_grouping(name.string(LOCALE_SGROUPING, L"3;0")) : 0;
    format.lpDecimalSep = decimal.data();
    format.lpThousandSep = thousand.data();
    format.NegativeOrder = static_cast<UINT>(name.number(LOCALE_INEGNUMBER, 1));

    const std::wstring plain = modern::classic_fixed_text(value, max_digits);
    const std::wstring formatted = query_text([&](LPWSTR buffer, int length) {
        return GetNumberFormatEx(name.get(), 0, plain.c_str(), &format, buffer, length);
    });
    return modern::trim_fraction_zeros(formatted, decimal, min_digits);
}

// The text `attempt(name)` gives, asked once more for the user's default locale when a named
// locale yields nothing; `name` then stays on the user's default.
template <typename Attempt>
std::wstring with_user_default_fallback(LocaleName& name, Attempt attempt) {
    std::wstring text = attempt(std::as_const(name));
    if (text.empty() && !name.is_user_default()) {
        name.use_user_default();
        text = attempt(std::as_const(name));
    }
    return text;
}

// Stateless, so the one shared instance serves every thread.
class WindowsLocaleFormatter final : public modern::LocaleFormatter {
public:
    std::wstring format_number(std::wstring_view locale, double value, NumberFormatOptions options) const override {
        LocaleName name(locale);
        return with_user_default_fallback(
            name, [&](const LocaleName& current) { return number_text(current, value, options); });
    }

    std::wstring format_percent(std::wstring_view locale, double value, NumberFormatOptions options) const override {
        if (!std::isfinite(value)) {
            return {};
        }
        // The symbol and the pattern come from the locale that gave the digits.
        LocaleName name(locale);
        const std::wstring digits = with_user_default_fallback(
            name, [&](const LocaleName& current) { return number_text(current, std::fabs(value) * 100, options); });
        if (digits.empty()) {
            return {};
        }
        const bool negative = value < 0;
        const int pattern = name.number(negative ? LOCALE_INEGATIVEPERCENT : LOCALE_IPOSITIVEPERCENT, 0);
        return percent_text(digits, name.string(LOCALE_SPERCENT, L"%"), negative, pattern);
    }

    std::wstring format_date(std::wstring_view locale, CalendarDate date, DateStyle style) const override {
        // The day is not checked against the month: Windows decides about 31 February.
        if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) {
            return {};
        }
        SYSTEMTIME instant{};
        instant.wYear = static_cast<WORD>(date.year);
        instant.wMonth = static_cast<WORD>(date.month);
        instant.wDay = static_cast<WORD>(date.day);
        const DWORD flags = style == DateStyle::long_date ? DATE_LONGDATE : DATE_SHORTDATE;
        LocaleName name(locale);
        return with_user_default_fallback(name, [&](const LocaleName& current) {
            return query_text([&](LPWSTR buffer, int length) {
                return GetDateFormatEx(current.get(), flags, &instant, nullptr, buffer, length, nullptr);
            });
        });
    }

    std::wstring format_time(std::wstring_view locale, ClockTime time, TimeFormatOptions options) const override {
        if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
            time.second > 59) {
            return {};
        }
        SYSTEMTIME instant{};
        instant.wHour = static_cast<WORD>(time.hour);
        instant.wMinute = static_cast<WORD>(time.minute);
        instant.wSecond = static_cast<WORD>(time.second);
        DWORD flags = options.seconds ? 0 : TIME_NOSECONDS;
        if (options.twenty_four_hour) {
            flags |= TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER;
        }
        LocaleName name(locale);
        return with_user_default_fallback(name, [&](const LocaleName& current) {
            return query_text([&](LPWSTR buffer, int length) {
                return GetTimeFormatEx(current.get(), flags, &instant, nullptr, buffer, length);
            });
        });
    }
};

}  // namespace

std::shared_ptr<const modern::LocaleFormatter> shared_locale_formatter() {
    static const auto instance = std::make_shared<const WindowsLocaleFormatter>();
    return instance;
}

}  // namespace win32_ui::platform::windows
