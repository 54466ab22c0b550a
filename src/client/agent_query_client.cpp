#include "client/agent_query_client.h"

#include <stdexcept>
#include <string>

#include "base/agent_endpoints.h"
#include "client/agent_pipe_client.h"

namespace vantrel::client {

// Builds the request only once the handshake is done, so a request its builder refuses
// has still connected and closes the connection unsent.
template <typename Build, typename Decode>
auto AgentQueryClient::round_trip(std::int64_t timeout_ms, Build&& build_request, Decode&& decode) const {
    AgentPipeClient client(diagnostic_pipe_name(query_pipe_variable, query_pipe_name), {}, system_);
    client.connect(timeout_ms);
    client.handshake();
    const std::string request = build_request();
    client.limit_time(timeout_ms);
    client.write_frame(request);
    return decode(client.read_frame());
}

NetworkPolicyOperationResult AgentQueryClient::send_enable_network_policy(const NetworkPolicyDefinition& definition,
                                                                          std::int64_t timeout_ms) const {
    return round_trip(
        timeout_ms, [&] { return build_enable_policy_request(make_request_id(), definition); },
        parse_policy_operation_result);
}

NetworkPolicyOperationResult AgentQueryClient::send_disable_network_policy(std::string_view policy_id,
                                                                           std::int64_t timeout_ms) const {
    return round_trip(
        timeout_ms, [&] { return build_disable_policy_request(make_request_id(), policy_id); },
        parse_policy_operation_result);
}

NetworkPolicyOperationResult AgentQueryClient::send_retry_network_policy(std::string_view policy_id,
                                                                         std::int64_t timeout_ms) const {
    return round_trip(
        timeout_ms, [&] { return build_retry_policy_request(make_request_id(), policy_id); },
        parse_policy_operation_result);
}

NetworkPolicySnapshot AgentQueryClient::query_agent_network_policies(std::int64_t timeout_ms) const {
    return round_trip(timeout_ms, build_list_policies_request, parse_policy_snapshot);
}

HistoryPage AgentQueryClient::query_agent_history(std::string_view application_key, std::uint64_t before_utc_100ns,
                                                  std::int64_t before_id, std::uint64_t page_size,
                                                  std::uint64_t from_utc_100ns, std::uint64_t to_utc_100ns,
                                                  std::uint8_t foreground_filter, const EndpointRecord* target,
                                                  std::int64_t timeout_ms) const {
    return round_trip(
        timeout_ms,
        [&] {
            return build_history_request(application_key, before_utc_100ns, before_id, page_size, from_utc_100ns,
                                         to_utc_100ns, foreground_filter, target);
        },
        parse_history_page);
}

RecentActivityPage AgentQueryClient::query_agent_recent_activity(std::uint64_t before_utc_100ns, std::int64_t before_id,
                                                                 std::uint64_t page_size, std::uint64_t from_utc_100ns,
                                                                 std::uint64_t to_utc_100ns, std::uint8_t status_filter,
                                                                 std::int64_t timeout_ms) const {
    if (page_size < 1 || page_size > max_recent_activity_page_size || from_utc_100ns >= to_utc_100ns) {
        throw std::invalid_argument("Invalid recent activity query");
    }
    return round_trip(
        timeout_ms,
        [&] {
            return build_recent_activity_request(before_utc_100ns, before_id, page_size, from_utc_100ns, to_utc_100ns,
                                                 status_filter);
        },
        parse_recent_activity_page);
}

ProcessModuleSnapshot AgentQueryClient::query_agent_process_modules(std::uint32_t process_id,
                                                                    std::uint64_t creation_time_100ns,
                                                                    std::int64_t timeout_ms) const {
    if (process_id == 0 || creation_time_100ns == 0) {
        throw std::invalid_argument("A live process identity is required");
    }
    ProcessModuleSnapshot snapshot = round_trip(
        timeout_ms, [&] { return build_process_module_request(process_id, creation_time_100ns); },
        parse_process_module_snapshot);
    if (snapshot.processId != process_id || snapshot.creationTime100ns != creation_time_100ns) {
        throw std::runtime_error("The Agent returned modules for another process identity");
    }
    return snapshot;
}

StorageStatus AgentQueryClient::query_agent_storage_status(std::int64_t timeout_ms,
                                                           std::uint64_t salvage_shown_utc_100ns) const {
    return round_trip(
        timeout_ms, [=] { return build_storage_status_request(make_request_id(), salvage_shown_utc_100ns); },
        parse_storage_status);
}

}  // namespace vantrel::client
