#include "agent/host/service_version.h"

#include <stdexcept>

namespace vantrel {

std::optional<ServiceVersion> parse_service_version(std::wstring_view text) {
    ServiceVersion version;
    std::size_t part = 0;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (std::size_t index = 0; index <= text.size(); ++index) {
        if (index == text.size() || text[index] == L'.') {
            if (digits == 0 || part == version.parts.size()) {
                return std::nullopt;
            }
            version.parts[part++] = static_cast<std::uint16_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        const wchar_t ch = text[index];
        if (ch < L'0' || ch > L'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(ch - L'0');
        ++digits;
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (part != version.parts.size()) {
        return std::nullopt;
    }
    return version;
}

void check_service_replaceable(std::optional<std::wstring_view> installed, std::wstring_view ours) {
    if (!installed) {
        return;
    }
    const std::optional<ServiceVersion> installed_version = parse_service_version(*installed);
    const std::optional<ServiceVersion> our_version = parse_service_version(ours);
    if (!installed_version || !our_version) {
        throw std::runtime_error("Agent service version is invalid");
    }
    if (*installed_version > *our_version) {
        throw std::runtime_error("A newer Vantrel Agent service is already installed");
    }
}

}  // namespace vantrel
