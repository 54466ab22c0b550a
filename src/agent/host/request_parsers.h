// Turns the text of a received frame into a typed request, one parser per request
// family. A parser never throws for bad input and never says why it refused: the caller
// tries the next parser or answers with the protocol's error for an invalid request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/collection/network_event.h"
#include "agent/policy_model/network_policy.h"

namespace vantrel {

struct ProcessModuleRequest {
    std::uint32_t process_id = 0;
    std::uint64_t creation_time_100ns = 0;  // 100 ns since 1601
};

enum class StorageRequestKind : std::uint8_t {
    get_status = 0,
    set_retention = 1,
    clear_history = 2,
};

struct StorageRequest {
    StorageRequestKind kind = StorageRequestKind::get_status;
    std::string request_id;             // UTF-8, never empty
    std::uint32_t retention_days = 30;  // the requested value for set_retention, else 30
    // "salvageShownUtc100ns": the end of the salvage the desktop has shown the user, which the
    // status then no longer reports; 0 (the default) for none.
    std::uint64_t salvage_shown_utc_100ns = 0;
};

enum class NetworkPolicyRequestKind : std::uint8_t {
    list = 0,
    enable = 1,
    disable = 2,
    retry = 3,
};

// Owns its texts and lists; moved, not copied, to whoever carries it out.
struct NetworkPolicyRequest {
    NetworkPolicyRequestKind kind = NetworkPolicyRequestKind::list;
    std::string request_id;  // UTF-8; empty for a listing, never empty otherwise
    // Whole for enable; for disable and retry only `policy_id` is set; empty for a listing.
    // Checked here only for form: whether it makes a valid policy is the coordinator's call.
    NetworkPolicyDefinition definition;
};

struct RecentActivityRequest {
    std::uint64_t before_utc_100ns = 0;
    std::int64_t before_id = 0;  // never negative
    std::uint64_t page_size = 0;
    std::uint64_t from_utc_100ns = 0;
    std::uint64_t to_utc_100ns = 0;
    std::uint8_t status_filter = 0;  // 0 to 2
};

struct HistoryRequest {
    std::string application_key;  // UTF-8, never empty
    std::uint64_t before_utc_100ns = 0;
    std::int64_t before_id = 0;   // never negative
    std::uint64_t page_size = 0;  // 1 to 500
    std::uint64_t from_utc_100ns = 0;
    std::uint64_t to_utc_100ns = 0;            // greater than `from_utc_100ns`
    std::uint64_t today_from_utc_100ns = 0;    // at most `to_utc_100ns`
    std::uint8_t foreground_filter = 0;        // 0 to 2
    std::uint32_t trend_bucket_seconds = 900;  // 60 to 86400
    std::optional<Endpoint> remote;            // the flow page's remote-address filter: port 0, no name
};

// True for a "helloRequest" (sequence 0) whose version range includes version 1.
bool parse_hello_request(std::string_view frame_text);

std::optional<ProcessModuleRequest> parse_process_module_request(std::string_view frame_text);

// "getStorageStatus", "setHistoryRetention" or "clearHistory".
std::optional<StorageRequest> parse_storage_request(std::string_view frame_text);

// "listNetworkPolicies" (whose payload is not read), "enableNetworkPolicy",
// "disableNetworkPolicy" or "retryNetworkPolicy".
std::optional<NetworkPolicyRequest> parse_network_policy_request(std::string_view frame_text);

std::optional<RecentActivityRequest> parse_recent_activity_request(std::string_view frame_text);

std::optional<HistoryRequest> parse_history_request(std::string_view frame_text);

// Exactly 8 hexadecimal digits (either case) for family 4, 32 for any other family,
// high digit first. On success `address` holds the 4 or 16 bytes and zeros after them;
// on failure it is left unchanged.
bool decode_address_hex(std::uint8_t family, std::string_view hex, std::array<std::uint8_t, 16>& address);

}  // namespace vantrel
