// The small stateless text and number functions every page shows agent data with: byte
// counts and rates, counts of things, time-range cut-offs, row keys, endpoints, the
// UTF-8/UTF-16 conversions between the agent's records and the views, and the reading of a
// typed local date-time.
// Free of system calls; the conversions to and from local time live in local_time.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/live_records.h"

namespace vantrel::ui {

// Instants are counts of 100 ns since 1601-01-01 UTC (FILETIME values) throughout.
inline constexpr std::uint64_t units_per_second = 10'000'000;

// The items of a time-range filter, in the order its drop-down lists them.
enum class TimeRange : int {
    all = 0,
    last_15_minutes = 1,
    last_hour = 2,
    last_day = 3,
    last_week = 4,
    last_month = 5,
    custom = 6,
};

// "0 B" to "1023 B", then one decimal in KB, MB, GB or TB (steps of 1024). The unit is
// chosen before rounding, so 1048575 bytes read "1024.0 KB"; the decimal is rounded half to
// even from the exact binary value.
std::wstring format_bytes(std::uint64_t bytes);
std::wstring format_rate(std::uint64_t bytes_per_second);  // format_bytes and "/s"

// A count of things (rows, items) with a "," between groups of three digits: "60,077". Both
// languages of the desktop group them so.
std::wstring format_count(std::uint64_t count);

// The earliest instant a time range keeps at `now`; 0 (no lower bound) for "all", "custom",
// any other value, and a span that reaches back before 1601.
std::uint64_t range_cutoff(TimeRange range, std::uint64_t now) noexcept;

// The program's stable hash of the bytes, never 0: row keys, window keys and policy ids.
std::uint64_t row_key_hash(std::string_view bytes) noexcept;

// The address name followed by ":" and the port unless the port is 0; without a name, the
// readable address as the details pages show it ("93.184.216.34:443", "[fe80::1%12]:443").
std::wstring format_endpoint(const client::EndpointRecord& endpoint);

// Text that does not convert (a lone surrogate, invalid UTF-8) gives an empty result.
std::string to_utf8(std::wstring_view text);
std::wstring to_utf16(std::string_view text);

// The fields of a typed local date-time "Y-M-D h:m", checked against their ranges only (the
// calendar check needs the system's conversions).
struct LocalDateTime {
    unsigned year = 0;    // 1601..9999
    unsigned month = 0;   // 1..12
    unsigned day = 0;     // 1..31
    unsigned hour = 0;    // 0..23
    unsigned minute = 0;  // 0..59

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Five unsigned decimal numbers separated by "-", "-", white space, ":", as "%u-%u-%u %u:%u"
// reads them: white space may precede each number, the separator between day and hour is
// any run of white space (none included), and text after the minute is ignored. No sign is
// accepted. Empty when a number is missing or out of its range.
std::optional<LocalDateTime> scan_local_date_time(std::wstring_view text) noexcept;

}  // namespace vantrel::ui
