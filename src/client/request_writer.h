// The exact UTF-8 texts of every request the desktop sends the agent (the handshake, the
// policy operations and listing, history, recent activity, process modules and the storage
// status), and the request ids of the requests that carry one. Each builder validates its
// arguments first and throws std::invalid_argument for anything the agent's request reader
// would refuse, so a request that cannot succeed is never sent. Pure functions, safe on any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/live_records.h"

namespace vantrel::client {

// The agent's request reader refuses a request beyond these limits as invalid.
inline constexpr std::size_t max_request_string_bytes = 4096;  // of each string, as decoded
inline constexpr std::size_t max_policy_image_paths = 64;
inline constexpr std::size_t max_request_bytes = 524288;  // of the whole text
inline constexpr std::uint64_t max_history_page_size = 500;
inline constexpr std::uint64_t max_recent_activity_page_size = 1000;

// A policy to enable, as the desktop fills it. Texts are UTF-8.
struct NetworkPolicyDefinition {
    std::string policyId;    // never empty
    std::uint8_t scope = 0;  // 0 application, 2 application and one target address
    std::string applicationKey;
    std::string displayName;              // as the program names itself: TAB, LF and CR may lay it out
    std::uint8_t targetFamily = 0;        // 0 without a target, else 4 or 6
    std::string targetAddressHex;         // empty without a target
    std::string sourceSurface;            // the surface that made the request
    std::vector<std::string> imagePaths;  // never empty, at most max_policy_image_paths

    friend bool operator==(const NetworkPolicyDefinition&, const NetworkPolicyDefinition&) = default;
};

std::string build_hello_request();
std::string build_list_policies_request();
std::string build_disable_policy_request(std::string_view request_id, std::string_view policy_id);
std::string build_retry_policy_request(std::string_view request_id, std::string_view policy_id);
std::string build_enable_policy_request(std::string_view request_id, const NetworkPolicyDefinition& definition);

// `target` is optional: without one the history covers every remote address. Only its
// family, addressHex and scopeId are sent.
std::string build_history_request(std::string_view application_key, std::uint64_t before_utc_100ns,
                                  std::int64_t before_id, std::uint64_t page_size, std::uint64_t from_utc_100ns,
                                  std::uint64_t to_utc_100ns, std::uint8_t foreground_filter,
                                  const EndpointRecord* target);

std::string build_process_module_request(std::uint32_t process_id, std::uint64_t creation_time_100ns);

// Throws std::invalid_argument "A request ID is required" for an empty id.
std::string build_storage_status_request(std::string_view request_id);

std::string build_recent_activity_request(std::uint64_t before_utc_100ns, std::int64_t before_id,
                                          std::uint64_t page_size, std::uint64_t from_utc_100ns,
                                          std::uint64_t to_utc_100ns, std::uint8_t status_filter);

// `text` as a JSON string, quotes included. Only the quote, the backslash and the bytes
// below 0x20 are escaped; every other byte is copied as it is, unchecked.
std::string escape_request_string(std::string_view text);

// "native-", the steady clock in nanoseconds, "-" and a process-wide counter from 0: distinct
// within the process even when two threads read the same clock value.
std::string make_request_id();

}  // namespace vantrel::client
