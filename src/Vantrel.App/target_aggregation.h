// The remote targets of one application and its flows towards one target, aggregated from a
// snapshot's flow list with transfer rates measured against the previous build of the same
// window; and the address helpers they use (scope, address text, endpoint text).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/live_records.h"

namespace vantrel::ui {

enum class AddressScope : std::uint8_t {
    local = 0,            // loopback
    private_network = 1,  // private and link-local
    public_network = 2,
    multicast = 3,
    unknown = 4,  // a family other than 4 and 6, or an address hex of the wrong form
};

// One remote address of the application. Texts are UTF-8.
struct TargetRow {
    std::string key;          // endpoint_address_key of the remote endpoint
    std::uint8_t family = 0;  // these four from the first flow seen
    std::string address_hex;
    std::uint32_t scope_id = 0;
    std::string address_text;
    std::string domain;  // the address name of the most recently active flow that has one
    AddressScope scope = AddressScope::unknown;
    bool tcp = false;
    bool udp = false;
    std::uint64_t download_rate = 0;  // bytes per second since the previous build
    std::uint64_t upload_rate = 0;
    std::uint64_t bytes_received = 0;  // sums stop at 2^64 - 1
    std::uint64_t bytes_sent = 0;
    std::uint64_t open_connections = 0;  // max(aggregate count, 1) over the flows without an end
    std::uint64_t connections = 0;       // the same over all the flows
    std::uint64_t last_activity = 0;     // the latest of the flows
};

// One flow of the application towards the target.
struct FlowRow {
    std::uint64_t id = 0;  // also the table row's key
    std::uint32_t process_id = 0;
    std::string local_text;  // endpoint_text of each endpoint
    std::string remote_text;
    std::uint8_t protocol = 0;
    std::uint64_t download_rate = 0;  // bytes per second since the previous build
    std::uint64_t upload_rate = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t started = 0;
    std::uint64_t last_activity = 0;
    std::uint64_t ended = 0;  // 0 while open
    bool has_ended = false;
    std::uint64_t connections = 0;  // max(aggregate count, 1)
};

AddressScope address_scope(const client::EndpointRecord& endpoint) noexcept;

// The address in text form ("192.168.1.2", "fe80::1%12" with a non-zero IPv6 scope id);
// for an unknown family or a malformed address hex, the hex itself, or "?" when it is empty.
std::string address_text(const client::EndpointRecord& endpoint);

// address_text, with ":" and the port when the port is not 0, an IPv6 address then in
// brackets: "192.168.1.2:443", "[fe80::1%12]:443".
std::string endpoint_text(const client::EndpointRecord& endpoint);

// The sent and received totals of one target or flow at a build.
struct ByteTotals {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};

// A snapshot's flow list as the monitor session shares it; null before any data.
using SharedFlowList = std::shared_ptr<const std::vector<client::FlowRecord>>;

// Tells a flow list the builder measured last from a new one. Rates move only with a new
// list: a refresh for any other reason (a policy list, a search, a sort) would otherwise
// measure no traffic over the time since the last build and show 0, then a spike.
class FlowListIdentity {
public:
    // Whether `flows` is the list last remembered; remembers it. The list is only observed,
    // so a list freed meanwhile never passes for a new one at its address.
    bool same_as_last(const SharedFlowList& flows);

private:
    std::weak_ptr<const std::vector<client::FlowRecord>> last_;
    bool remembered_ = false;     // a list (or its absence) was seen
    bool last_was_null_ = false;  // the list seen was absent
};

// The targets of one window's application, kept between refreshes to measure rates. A build
// for another application starts afresh (rates 0); a build over the list of the previous
// build gives that build's rows again. Owned by its window; UI thread only.
class TargetRowBuilder {
public:
    // Sorted by address text in byte order. `now` is steady-clock nanoseconds.
    std::vector<TargetRow> build(const SharedFlowList& flows, std::string_view application_key, std::int64_t now);

private:
    std::vector<TargetRow> measure(std::span<const client::FlowRecord> flows, std::int64_t now);

    std::string application_key_;
    std::unordered_map<std::string, ByteTotals> previous_totals_;  // by target key
    std::int64_t previous_instant_ = 0;                            // 0: no previous build
    FlowListIdentity measured_list_;
    std::vector<TargetRow> rows_;  // of the previous build
};

// The flows of one window's application towards one target, kept between refreshes to
// measure rates. A build for another application or target starts afresh; a build over the
// list of the previous build gives that build's rows again. Owned by its window; UI thread
// only.
class FlowRowBuilder {
public:
    // Open flows first, each group by later last activity first.
    std::vector<FlowRow> build(const SharedFlowList& flows, std::string_view application_key,
                               std::string_view target_key, std::int64_t now);

private:
    std::vector<FlowRow> measure(std::span<const client::FlowRecord> flows, std::string_view application_key,
                                 std::string_view target_key, std::int64_t now);

    std::string selection_;                                          // application key, "\n", target key
    std::unordered_map<std::uint64_t, ByteTotals> previous_totals_;  // by flow id
    std::int64_t previous_instant_ = 0;
    FlowListIdentity measured_list_;
    std::vector<FlowRow> rows_;  // of the previous build
};

}  // namespace vantrel::ui
