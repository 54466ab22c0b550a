// Byte counts, rates, counts, cut-offs, row keys, endpoints, text conversion and typed date-times.
#include "Vantrel.App/display_format.h"

#include <array>
#include <charconv>
#include <system_error>

#include "Vantrel.App/target_aggregation.h"
#include "base/stable_hash.h"
#include "base/utf.h"

namespace vantrel::ui {
namespace {

constexpr std::array<const wchar_t*, 5> byte_units = {L"B", L"KB", L"MB", L"GB", L"TB"};

// Seconds spanned by the ranges 1 to 5.
constexpr std::array<std::uint64_t, 5> range_seconds = {900, 3600, 86400, 604800, 2592000};

constexpr bool is_white_space(wchar_t unit) noexcept {
    return unit == L' ' || (unit >= L'\t' && unit <= L'\r');
}

// Reads white space and one unsigned decimal number at `at`; saturates instead of wrapping,
// which the range checks then refuse.
bool scan_number(std::wstring_view text, std::size_t& at, unsigned& value) noexcept {
    while (at < text.size() && is_white_space(text[at])) {
        ++at;
    }
    const std::size_t start = at;
    unsigned number = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        const unsigned digit = static_cast<unsigned>(text[at] - L'0');
        number = number > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : number * 10 + digit;
        ++at;
    }
    value = number;
    return at > start;
}

bool scan_literal(std::wstring_view text, std::size_t& at, wchar_t literal) noexcept {
    if (at < text.size() && text[at] == literal) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

std::wstring format_bytes(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_wstring(bytes) + L" B";
    }
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < byte_units.size()) {
        value *= 0.0009765625;  // exactly 1/1024
        ++unit;
    }
    // to_chars rounds from the exact binary value, as the C library's "%.1f" does, on every
    // platform alike.
    std::array<char, 64> digits{};
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 1);
    std::wstring text(digits.data(), error == std::errc{} ? end : digits.data());
    text += L' ';
    text += byte_units[unit];
    return text;
}

std::wstring format_rate(std::uint64_t bytes_per_second) {
    return format_bytes(bytes_per_second) + L"/s";
}

std::wstring format_count(std::uint64_t count) {
    const std::wstring digits = std::to_wstring(count);
    std::wstring text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) {
            text += L',';
        }
        text += digits[at];
    }
    return text;
}

std::uint64_t range_cutoff(TimeRange range, std::uint64_t now) noexcept {
    const int index = static_cast<int>(range);
    if (index < 1 || index > 5) {
        return 0;
    }
    const std::uint64_t span = range_seconds[static_cast<std::size_t>(index - 1)] * units_per_second;
    return span < now ? now - span : 0;
}

std::uint64_t row_key_hash(std::string_view bytes) noexcept {
    return stable_key_hash(bytes);
}

std::wstring format_endpoint(const client::EndpointRecord& endpoint) {
    if (endpoint.addressName.empty()) {
        return to_utf16(endpoint_text(endpoint));
    }
    std::wstring text = to_utf16(endpoint.addressName);
    if (endpoint.port != 0) {
        text += L':';
        text += std::to_wstring(endpoint.port);
    }
    return text;
}

std::string to_utf8(std::wstring_view text) {
    try {
        return utf16_to_utf8(text);
    } catch (const std::system_error&) {
        return {};
    }
}

std::wstring to_utf16(std::string_view text) {
    try {
        return utf8_to_utf16(text);
    } catch (const std::system_error&) {
        return {};
    }
}

std::optional<LocalDateTime> scan_local_date_time(std::wstring_view text) noexcept {
    LocalDateTime fields;
    std::size_t at = 0;
    if (!scan_number(text, at, fields.year) || !scan_literal(text, at, L'-') || !scan_number(text, at, fields.month) ||
        !scan_literal(text, at, L'-') || !scan_number(text, at, fields.day) || !scan_number(text, at, fields.hour) ||
        !scan_literal(text, at, L':') || !scan_number(text, at, fields.minute)) {
        return std::nullopt;
    }
    if (fields.year < 1601 || fields.year > 9999 || fields.month < 1 || fields.month > 12 || fields.day < 1 ||
        fields.day > 31 || fields.hour > 23 || fields.minute > 59) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace vantrel::ui
