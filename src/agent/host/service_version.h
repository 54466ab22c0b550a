// Versions of the installed agent service: "major.minor.patch", each at most 65535.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

struct ServiceVersion {
    std::array<std::uint16_t, 3> parts{};

    // Component by component, the first difference decides.
    auto operator<=>(const ServiceVersion&) const = default;
};

// Exactly three components of one or more digits 0-9 separated by "."; absent for
// anything else (two or four components, an empty component, a sign, a space, a value
// above 65535).
std::optional<ServiceVersion> parse_service_version(std::wstring_view text);

// Decides whether an installation may replace the service whose parameters record
// `installed` (absent: no version recorded, always replaced). Throws std::runtime_error
// "Agent service version is invalid" when either version does not parse, and "A newer
// Vantrel Agent service is already installed" when `installed` is newer than `ours`.
void check_service_replaceable(std::optional<std::wstring_view> installed, std::wstring_view ours);

}  // namespace vantrel
