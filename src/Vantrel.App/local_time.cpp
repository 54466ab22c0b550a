// Local date-times through SystemTimeToTzSpecificLocalTime and its inverse. The zone's bias
// for the instant's own date applies, not the bias in force today, which FileTimeToLocalFileTime
// would apply to every instant. (The ...Ex forms are not used: Wine does not implement them.)
#include "Vantrel.App/local_time.h"

#include <windows.h>

#include <cwchar>
#include <iterator>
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

}  // namespace

std::wstring format_local_time(std::uint64_t instant) {
    if (instant == 0) {
        return no_time;
    }
    const FILETIME utc_time = to_filetime(instant);
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utc_time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return no_time;
    }
    wchar_t text[32]{};
    std::swprintf(text, std::size(text), L"%04u-%02u-%02u %02u:%02u:%02u", unsigned{local.wYear},
                  unsigned{local.wMonth}, unsigned{local.wDay}, unsigned{local.wHour}, unsigned{local.wMinute},
                  unsigned{local.wSecond});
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
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &utc_time)) {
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
