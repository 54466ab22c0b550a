// Everything the desktop asks the agent outside the live stream: the policy operations and
// list, history and recent-activity pages, the modules of a process and the state of the
// history database, each one round trip on a connection of its own to the query pipe.
#pragma once

#include <cstdint>
#include <string_view>

#include "client/agent_messages.h"
#include "client/agent_pipe_system.h"
#include "client/live_records.h"
#include "client/request_writer.h"

namespace vantrel::client {

// The time-outs the desktop gives each call, and its page size.
inline constexpr std::int64_t policy_operation_timeout_ms = 10000;
inline constexpr std::int64_t policy_list_timeout_ms = 5000;
inline constexpr std::int64_t history_timeout_ms = 10000;
inline constexpr std::int64_t recent_activity_timeout_ms = 10000;
inline constexpr std::int64_t process_modules_timeout_ms = 5000;
inline constexpr std::int64_t storage_status_timeout_ms = 5000;
inline constexpr std::uint64_t desktop_page_size = 200;

// Keeps no state between calls: each opens the query pipe (moved by
// "VANTREL_TEST_QUERY_PIPE_NAME" as the agent's diagnostic modes move it), verifies the
// server, performs the handshake, writes one request, reads and decodes one reply, and
// closes the pipe on every path. `timeout_ms` bounds each wait of a call: for a free pipe
// instance, for the hello reply, and for the request and its reply; then the pipe is closed
// and the call fails with "The Agent did not answer in time". Failures reach the caller as
// thrown by the pipe client, the request builders and the decoders; nothing is retried and
// the agent's own refusals in a decodable reply (an operation result with an error code, a
// module snapshot with one) are returned. Any thread, several calls at once.
class AgentQueryClient {
public:
    explicit AgentQueryClient(AgentPipeSystem system = {}) : system_(system) {}

    NetworkPolicyOperationResult send_enable_network_policy(const NetworkPolicyDefinition& definition,
                                                            std::int64_t timeout_ms) const;
    NetworkPolicyOperationResult send_disable_network_policy(std::string_view policy_id, std::int64_t timeout_ms) const;
    NetworkPolicyOperationResult send_retry_network_policy(std::string_view policy_id, std::int64_t timeout_ms) const;
    NetworkPolicySnapshot query_agent_network_policies(std::int64_t timeout_ms) const;

    // `target` is optional: without one the page covers every remote address.
    HistoryPage query_agent_history(std::string_view application_key, std::uint64_t before_utc_100ns,
                                    std::int64_t before_id, std::uint64_t page_size, std::uint64_t from_utc_100ns,
                                    std::uint64_t to_utc_100ns, std::uint8_t foreground_filter,
                                    const EndpointRecord* target, std::int64_t timeout_ms) const;

    // Throws std::invalid_argument "Invalid recent activity query", before connecting, unless
    // `page_size` is 1 to 1000 and `from_utc_100ns` lies before `to_utc_100ns`.
    RecentActivityPage query_agent_recent_activity(std::uint64_t before_utc_100ns, std::int64_t before_id,
                                                   std::uint64_t page_size, std::uint64_t from_utc_100ns,
                                                   std::uint64_t to_utc_100ns, std::uint8_t status_filter,
                                                   std::int64_t timeout_ms) const;

    // Throws std::invalid_argument "A live process identity is required", before connecting,
    // when either value is 0; std::runtime_error "The Agent returned modules for another
    // process identity" when the reply is about another process.
    ProcessModuleSnapshot query_agent_process_modules(std::uint32_t process_id, std::uint64_t creation_time_100ns,
                                                      std::int64_t timeout_ms) const;

    // A storage status that says why the history cannot be used comes back like any other.
    // `salvage_shown_utc_100ns` names the salvage the desktop has shown (see
    // build_storage_status_request).
    StorageStatus query_agent_storage_status(std::int64_t timeout_ms, std::uint64_t salvage_shown_utc_100ns = 0) const;

private:
    template <typename Build, typename Decode>
    auto round_trip(std::int64_t timeout_ms, Build&& build_request, Decode&& decode) const;

    AgentPipeSystem system_;
};

}  // namespace vantrel::client
