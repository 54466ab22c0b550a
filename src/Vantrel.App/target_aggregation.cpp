// Address helpers and the target and flow aggregation.
#include "Vantrel.App/target_aggregation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "base/hex_digits.h"
#include "base/saturating_math.h"
#include "client/endpoint_address.h"

namespace vantrel::ui {
namespace {

struct AddressBytes {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 0;  // 4 or 16
};

// The bytes of an IPv4 or IPv6 endpoint whose hex has exactly two digits per byte.
std::optional<AddressBytes> address_bytes(const client::EndpointRecord& endpoint) noexcept {
    AddressBytes address;
    address.size = endpoint.family == 4 ? 4 : endpoint.family == 6 ? 16 : 0;
    if (address.size == 0 || endpoint.addressHex.size() != address.size * 2) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < address.size; ++i) {
        const int high = hex_digit_value(endpoint.addressHex[2 * i]);
        const int low = hex_digit_value(endpoint.addressHex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        address.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return address;
}

void append_ipv4(std::string& text, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (i != 0) {
            text += '.';
        }
        text += std::to_string(bytes[i]);
    }
}

void append_hex_group(std::string& text, unsigned group) {
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (group >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
            text += lower_hex_digits[digit];
            started = true;
        }
    }
}

// The usual text form: lower-case groups without leading zeros, the longest run of two or
// more zero groups (the first of equal runs) as "::", and the last four bytes in dotted form
// for an IPv4-compatible or IPv4-mapped address (::1.2.3.4, ::ffff:1.2.3.4).
std::string ipv6_text(const std::array<std::uint8_t, 16>& bytes) {
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i) {
        groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
    }
    std::size_t best_start = 8;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && groups[end] == 0) {
            ++end;
        }
        if (end - i > best_length) {
            best_start = i;
            best_length = end - i;
        }
        i = end == i ? i + 1 : end;
    }
    if (best_length < 2) {
        best_start = 8;
        best_length = 0;
    }
    const bool embeds_ipv4 = best_start == 0 && (best_length == 6 || (best_length == 5 && groups[5] == 0xFFFF));
    std::string text;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            text += "::";
            i += best_length - 1;
            continue;
        }
        if (i != 0 && i != best_start + best_length) {
            text += ':';
        }
        if (i == 6 && embeds_ipv4) {
            append_ipv4(text, bytes.data() + 12);
            break;
        }
        append_hex_group(text, groups[i]);
    }
    return text;
}

// (now - before) / elapsed seconds, rounded half to even; 0 when the counter went down.
std::uint64_t transfer_rate(std::uint64_t now_total, std::uint64_t previous_total, double elapsed) noexcept {
    if (now_total < previous_total) {
        return 0;
    }
    const double rate = std::nearbyint(static_cast<double>(now_total - previous_total) / elapsed);
    // A tiny elapsed time can make any byte count huge: such a rate reads as the largest.
    return rate >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                          : static_cast<std::uint64_t>(rate);
}

// The rates of a target or flow since the totals the previous build recorded under its key;
// they stay 0 without a previous build or record.
template <typename Key>
void measure_rates(const std::unordered_map<Key, ByteTotals>& previous_totals, const Key& key, ByteTotals now,
                   double elapsed, std::uint64_t& upload_rate, std::uint64_t& download_rate) noexcept {
    if (elapsed <= 0) {
        return;
    }
    if (const auto previous = previous_totals.find(key); previous != previous_totals.end()) {
        upload_rate = transfer_rate(now.sent, previous->second.sent, elapsed);
        download_rate = transfer_rate(now.received, previous->second.received, elapsed);
    }
}

// Seconds since the previous build; 0 without one (every rate is then 0).
double elapsed_seconds(std::int64_t now, std::int64_t previous) noexcept {
    return previous == 0 ? 0.0 : static_cast<double>(now - previous) / 1e9;
}

std::uint64_t connections_of(const client::FlowRecord& flow) noexcept {
    return std::max<std::uint64_t>(flow.aggregateCount, 1);
}

}  // namespace

AddressScope address_scope(const client::EndpointRecord& endpoint) noexcept {
    const std::optional<AddressBytes> address = address_bytes(endpoint);
    if (!address) {
        return AddressScope::unknown;
    }
    const std::array<std::uint8_t, 16>& b = address->bytes;
    if (address->size == 4) {
        if (b[0] == 127) {
            return AddressScope::local;
        }
        if (b[0] >= 224 && b[0] <= 239) {
            return AddressScope::multicast;
        }
        if (b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168) ||
            (b[0] == 169 && b[1] == 254)) {
            return AddressScope::private_network;
        }
        return AddressScope::public_network;
    }
    if (std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t byte) { return byte == 0; }) && b[15] == 1) {
        return AddressScope::local;
    }
    if (b[0] == 0xFF) {
        return AddressScope::multicast;
    }
    if (b[0] == 0xFC || b[0] == 0xFD || (b[0] == 0xFE && b[1] >= 0x80 && b[1] <= 0xBF)) {
        return AddressScope::private_network;
    }
    return AddressScope::public_network;
}

std::string address_text(const client::EndpointRecord& endpoint) {
    const std::optional<AddressBytes> address = address_bytes(endpoint);
    if (!address) {
        return endpoint.addressHex.empty() ? "?" : endpoint.addressHex;
    }
    if (address->size == 4) {
        std::string text;
        append_ipv4(text, address->bytes.data());
        return text;
    }
    std::string text = ipv6_text(address->bytes);
    if (endpoint.scopeId != 0) {
        text += '%';
        text += std::to_string(endpoint.scopeId);
    }
    return text;
}

std::string endpoint_text(const client::EndpointRecord& endpoint) {
    std::string text = address_text(endpoint);
    if (endpoint.port == 0) {
        return text;
    }
    if (endpoint.family == 6) {
        text = "[" + text + "]";
    }
    text += ':';
    text += std::to_string(endpoint.port);
    return text;
}

bool FlowListIdentity::same_as_last(const SharedFlowList& flows) {
    const bool same = remembered_ && (flows == nullptr ? last_was_null_ : last_.lock() == flows);
    remembered_ = true;
    last_was_null_ = flows == nullptr;
    last_ = flows;
    return same;
}

std::vector<TargetRow> TargetRowBuilder::build(const SharedFlowList& flows, std::string_view application_key,
                                               std::int64_t now) {
    const bool same_list = measured_list_.same_as_last(flows);
    if (application_key != application_key_) {
        application_key_ = application_key;
        previous_totals_.clear();
        previous_instant_ = 0;
    } else if (same_list) {
        return rows_;
    }
    rows_ = measure(flows ? std::span<const client::FlowRecord>(*flows) : std::span<const client::FlowRecord>(), now);
    return rows_;
}

std::vector<TargetRow> TargetRowBuilder::measure(std::span<const client::FlowRecord> flows, std::int64_t now) {
    const std::string_view application_key = application_key_;
    std::vector<TargetRow> rows;
    std::unordered_map<std::string, std::size_t> row_of_key;
    for (const client::FlowRecord& flow : flows) {
        if (flow.application != application_key) {
            continue;
        }
        std::string key = client::endpoint_address_key(flow.remote);
        auto [found, added] = row_of_key.try_emplace(std::move(key), rows.size());
        if (added) {
            TargetRow& row = rows.emplace_back();
            row.key = found->first;
            row.family = flow.remote.family;
            row.address_hex = flow.remote.addressHex;
            row.scope_id = flow.remote.scopeId;
            row.address_text = address_text(flow.remote);
            row.scope = address_scope(flow.remote);
        }
        TargetRow& row = rows[found->second];
        if (!flow.remote.addressName.empty() &&
            (row.domain.empty() || flow.lastActivityUtc100ns >= row.last_activity)) {
            row.domain = flow.remote.addressName;
        }
        row.tcp = row.tcp || flow.protocol == 6;
        row.udp = row.udp || flow.protocol == 17;
        row.bytes_sent = saturating_add(row.bytes_sent, flow.bytesSent);
        row.bytes_received = saturating_add(row.bytes_received, flow.bytesReceived);
        row.connections = saturating_add(row.connections, connections_of(flow));
        if (!flow.endedUtc100ns) {
            row.open_connections = saturating_add(row.open_connections, connections_of(flow));
        }
        row.last_activity = std::max(row.last_activity, flow.lastActivityUtc100ns);
    }

    const double elapsed = elapsed_seconds(now, previous_instant_);
    std::unordered_map<std::string, ByteTotals> totals;
    totals.reserve(rows.size());
    for (TargetRow& row : rows) {
        const ByteTotals now_totals{row.bytes_sent, row.bytes_received};
        measure_rates(previous_totals_, row.key, now_totals, elapsed, row.upload_rate, row.download_rate);
        totals.emplace(row.key, now_totals);
    }
    previous_totals_ = std::move(totals);
    previous_instant_ = now;

    std::sort(rows.begin(), rows.end(),
              [](const TargetRow& left, const TargetRow& right) { return left.address_text < right.address_text; });
    return rows;
}

std::vector<FlowRow> FlowRowBuilder::build(const SharedFlowList& flows, std::string_view application_key,
                                           std::string_view target_key, std::int64_t now) {
    const bool same_list = measured_list_.same_as_last(flows);
    std::string selection;
    selection.reserve(application_key.size() + 1 + target_key.size());
    selection.append(application_key).append(1, '\n').append(target_key);
    if (selection != selection_) {
        selection_ = std::move(selection);
        previous_totals_.clear();
        previous_instant_ = 0;
    } else if (same_list) {
        return rows_;
    }
    rows_ = measure(flows ? std::span<const client::FlowRecord>(*flows) : std::span<const client::FlowRecord>(),
                    application_key, target_key, now);
    return rows_;
}

std::vector<FlowRow> FlowRowBuilder::measure(std::span<const client::FlowRecord> flows,
                                             std::string_view application_key, std::string_view target_key,
                                             std::int64_t now) {
    const double elapsed = elapsed_seconds(now, previous_instant_);
    std::vector<FlowRow> rows;
    std::unordered_map<std::uint64_t, ByteTotals> totals;
    for (const client::FlowRecord& flow : flows) {
        if (flow.application != application_key || client::endpoint_address_key(flow.remote) != target_key) {
            continue;
        }
        FlowRow& row = rows.emplace_back();
        row.id = flow.id;
        row.process_id = flow.processId;
        row.local_text = endpoint_text(flow.local);
        row.remote_text = endpoint_text(flow.remote);
        row.protocol = flow.protocol;
        row.bytes_received = flow.bytesReceived;
        row.bytes_sent = flow.bytesSent;
        row.started = flow.startedUtc100ns;
        row.last_activity = flow.lastActivityUtc100ns;
        row.has_ended = flow.endedUtc100ns.has_value();
        row.ended = flow.endedUtc100ns.value_or(0);
        row.connections = connections_of(flow);
        const ByteTotals now_totals{flow.bytesSent, flow.bytesReceived};
        measure_rates(previous_totals_, flow.id, now_totals, elapsed, row.upload_rate, row.download_rate);
        totals.try_emplace(flow.id, now_totals);
    }
    previous_totals_ = std::move(totals);
    previous_instant_ = now;

    std::sort(rows.begin(), rows.end(), [](const FlowRow& left, const FlowRow& right) {
        if (left.has_ended != right.has_ended) {
            return !left.has_ended;
        }
        return left.last_activity > right.last_activity;
    });
    return rows;
}

}  // namespace vantrel::ui
