#include "agent/collection/dns_client_decoder.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <initializer_list>
#include <string>
#include <string_view>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace vantrel {
namespace {

constexpr std::size_t max_name_length = 253;

std::uint32_t read_little_endian_32(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The first 32-bit value of the first of `names` that holds one.
std::optional<std::uint32_t> first_number(const EventPropertyReader& properties,
                                          std::initializer_list<const wchar_t*> names, bool skip_zero) {
    for (const wchar_t* name : names) {
        const auto bytes = properties.read(name);
        if (bytes && bytes->size() >= 4) {
            const std::uint32_t value = read_little_endian_32(*bytes);
            if (value != 0 || !skip_zero) {
                return value;
            }
        }
    }
    return std::nullopt;
}

// UTF-16 up to the first NUL; an odd last byte is not part of the text.
std::optional<std::wstring> read_text(const EventPropertyReader& properties, const wchar_t* name) {
    const auto bytes = properties.read(name);
    if (!bytes || bytes->size() < 2) {
        return std::nullopt;
    }
    std::wstring text;
    for (std::size_t offset = 0; offset + 1 < bytes->size(); offset += 2) {
        const auto unit = static_cast<wchar_t>((*bytes)[offset] | (*bytes)[offset + 1] << 8);
        if (unit == L'\0') {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

bool is_space(wchar_t unit) {
    return std::iswspace(static_cast<wint_t>(unit)) != 0;
}

std::optional<std::wstring> normalize_query_name(std::wstring_view name) {
    while (!name.empty() && is_space(name.front())) {
        name.remove_prefix(1);
    }
    while (!name.empty() && is_space(name.back())) {
        name.remove_suffix(1);
    }
    while (!name.empty() && name.back() == L'.') {
        name.remove_suffix(1);
    }
    if (name.empty() || name.size() > max_name_length) {
        return std::nullopt;
    }
    std::wstring normalized;
    normalized.reserve(name.size());
    for (const wchar_t unit : name) {
        if (is_space(unit) || std::iswcntrl(static_cast<wint_t>(unit))) {
            return std::nullopt;
        }
        normalized.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(unit))));
    }
    return normalized;
}

std::optional<Endpoint> parse_address(const std::wstring& text) {
    std::array<std::uint8_t, 4> ipv4{};
    if (InetPtonW(AF_INET, text.c_str(), ipv4.data()) == 1) {
        return make_ipv4_endpoint(ipv4, 0);
    }
    std::array<std::uint8_t, 16> ipv6{};
    if (InetPtonW(AF_INET6, text.c_str(), ipv6.data()) == 1) {
        return make_ipv6_endpoint(ipv6, 0, 0);
    }
    return std::nullopt;
}

// The results text lists answers separated by ";" (and sometimes white space or ","),
// with records that are not addresses ("type: 5 name") between them.
std::vector<Endpoint> parse_results(std::wstring_view results) {
    constexpr std::wstring_view separators = L",;";
    constexpr std::wstring_view leading = L"[({=";
    constexpr std::wstring_view trailing = L"]}),;";
    std::vector<Endpoint> addresses;
    std::size_t position = 0;
    while (position < results.size()) {
        const auto is_separator = [&](wchar_t unit) {
            return is_space(unit) || separators.find(unit) != separators.npos;
        };
        const auto end = std::find_if(results.begin() + position, results.end(), is_separator) - results.begin();
        std::wstring_view token = results.substr(position, end - position);
        position = end + 1;

        while (!token.empty() && leading.find(token.front()) != leading.npos) {
            token.remove_prefix(1);
        }
        while (!token.empty() && trailing.find(token.back()) != trailing.npos) {
            token.remove_suffix(1);
        }
        token = token.substr(0, token.find(L'%'));  // an IPv6 zone names this machine's interface only
        if (token.empty()) {
            continue;
        }
        const auto address = parse_address(std::wstring(token));
        if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end()) {
            addresses.push_back(*address);
        }
    }
    return addresses;
}

bool is_answer_event(std::uint16_t event_id) {
    return event_id == 3008 || event_id == 3018 || event_id == 3020;
}

}  // namespace

std::optional<DnsResolutionEvent> DnsClientDecoder::decode(std::uint16_t event_id, std::uint32_t header_pid,
                                                           std::int64_t utc_time_100ns,
                                                           const EventPropertyReader& properties) {
    if (!is_answer_event(event_id)) {
        return std::nullopt;
    }
    if (first_number(properties, {L"QueryStatus", L"Status"}, false).value_or(0) != 0) {
        return std::nullopt;
    }
    const auto name = read_text(properties, L"QueryName");
    const auto results = read_text(properties, L"QueryResults");
    if (!name || !results) {
        return std::nullopt;
    }
    auto query_name = normalize_query_name(*name);
    if (!query_name) {
        return std::nullopt;
    }
    auto addresses = parse_results(*results);
    if (addresses.empty()) {
        return std::nullopt;
    }
    std::uint32_t pid = first_number(properties, {L"ClientPID", L"ClientPid", L"ProcessId"}, true).value_or(0);
    if (pid == 0) {
        pid = header_pid;
    }
    if (pid == 0) {
        return std::nullopt;
    }
    return DnsResolutionEvent{pid, utc_time_100ns, std::move(*query_name), std::move(addresses)};
}

}  // namespace vantrel
