// Instants shown and typed as local date-times of the system's time zone, converted with the
// zone's rule for each instant's own date (so a July instant seen in January keeps its
// summer offset), and the current time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::ui {

// "2024-03-05 07:04:09" (milliseconds dropped); the one-character "—" (U+2014) for the
// instant 0 and for an instant the system cannot convert.
std::wstring format_local_time(std::uint64_t instant);

// The UTC instant of a local "Y-M-D h:m" text (see scan_local_date_time) at second 0; false,
// with `instant` untouched, for a text that does not scan or a date the calendar lacks
// (the 30th of February).
bool parse_local_time(std::wstring_view text, std::uint64_t& instant);

// GetSystemTimeAsFileTime as one value.
std::uint64_t current_filetime() noexcept;

}  // namespace vantrel::ui
