// Local date-times through SystemTimeToTzSpecificLocalTime and its inverse. The zone's bias
// for the instant's own date applies, not the bias in force today, which FileTimeToLocalFileTime
// would apply to every instant. (The ...Ex forms are not used: Wine does not implement them.)
#include "Vantrel.App/local_time.h"

#include <windows.h>

#include <optional>

#include "Vantrel.App/display_format.h"

namespace vantrel::ui {
namespace {

constexpr wchar_t no_time[] = L"\u2014";

FILETIME to_filetime(std::uint64_t instant) noexcept {
    return {static_cast<DWORD>(instant & 0xFFFFFFFFu), static_cast<DWORD>(instant >> 32)};
}

std::uint64_t from_filetime(const FILETIME& time) noexcept {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// The zone's rules, read at most once a second per thread: reading them (the registry under
// Wine) costs more than the conversion itself, and a page formats thousands of instants.
const TIME_ZONE_INFORMATION* current_zone() noexcept {
    constexpr ULONGLONG refresh_ms = 1000;
    thread_local TIME_ZONE_INFORMATION zone{};
    thread_local ULONGLONG read_at = 0;
    thread_local bool valid = false;
    const ULONGLONG now = GetTickCount64();
    if (!valid || now - read_at >= refresh_ms) {
        valid = GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
        read_at = now;
    }
    return valid ? &zone : nullptr;  // null: the system reads the zone itself
}

// Appends the number with at least `width` digits, zero-padded.
void append_padded(std::wstring& text, unsigned value, std::size_t width) {
    wchar_t digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    text.append(width > count ? width - count : 0, L'0');
    while (count > 0) {
        text += digits[--count];
    }
}

}  // namespace

std::wstring format_local_time(std::uint64_t instant) {
    if (instant == 0) {
        return no_time;
    }
    const FILETIME utc_time = to_filetime(instant);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utc_time, &utc) || !SystemTimeToTzSpecificLocalTime(current_zone(), &utc, &local)) {
        return no_time;
    }
    // "%04u-%02u-%02u %02u:%02u:%02u", without the cost of the printf machinery.
    std::wstring text;
    text.reserve(19);
    append_padded(text, local.wYear, 4);
    text += L'-';
    append_padded(text, local.wMonth, 2);
    text += L'-';
    append_padded(text, local.wDay, 2);
    text += L' ';
    append_padded(text, local.wHour, 2);
    text += L':';
    append_padded(text, local.wMinute, 2);
    text += L':';
    append_padded(text, local.wSecond, 2);
    return text;
}

bool parse_local_time(std::wstring_view text, std::uint64_t& instant) {
    const std::optional<LocalDateTime> fields = scan_local_date_time(text);
    if (!fields) {
        return false;
    }
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(fields->year);
    local.wMonth = static_cast<WORD>(fields->month);
    local.wDay = static_cast<WORD>(fields->day);
    local.wHour = static_cast<WORD>(fields->hour);
    local.wMinute = static_cast<WORD>(fields->minute);
    // The calendar check: a date that does not exist does not come back unchanged.
    FILETIME as_file_time{};
    SYSTEMTIME round_trip{};
    if (!SystemTimeToFileTime(&local, &as_file_time) || !FileTimeToSystemTime(&as_file_time, &round_trip) ||
        round_trip.wYear != local.wYear || round_trip.wMonth != local.wMonth || round_trip.wDay != local.wDay ||
        round_trip.wHour != local.wHour || round_trip.wMinute != local.wMinute) {
        return false;
    }
    SYSTEMTIME utc{};
    FILETIME utc_time{};
    if (!TzSpecificLocalTimeToSystemTime(current_zone(), &local, &utc) || !SystemTimeToFileTime(&utc, &utc_time)) {
        return false;
    }
    instant = from_filetime(utc_time);
    return true;
}

std::uint64_t current_filetime() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return from_filetime(now);
}

}  // namespace vantrel::ui
