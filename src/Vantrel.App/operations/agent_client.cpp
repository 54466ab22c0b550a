// The agent client over the query pipe: each call is one call of the query client.
#include "Vantrel.App/operations/agent_client.h"

namespace vantrel::ui {

client::NetworkPolicyOperationResult QueryPipeAgentClient::enable_policy(
    const client::NetworkPolicyDefinition& definition, std::int64_t timeout_ms) const {
    return client_.send_enable_network_policy(definition, timeout_ms);
}

client::NetworkPolicyOperationResult QueryPipeAgentClient::disable_policy(const std::string& policy_id,
                                                                          std::int64_t timeout_ms) const {
    return client_.send_disable_network_policy(policy_id, timeout_ms);
}

client::NetworkPolicyOperationResult QueryPipeAgentClient::retry_policy(const std::string& policy_id,
                                                                        std::int64_t timeout_ms) const {
    return client_.send_retry_network_policy(policy_id, timeout_ms);
}

client::NetworkPolicySnapshot QueryPipeAgentClient::list_policies(std::int64_t timeout_ms) const {
    return client_.query_agent_network_policies(timeout_ms);
}

client::HistoryPage QueryPipeAgentClient::history(const HistoryRequest& request, std::uint64_t page_size,
                                                  std::int64_t timeout_ms) const {
    return client_.query_agent_history(request.application_key, request.before_utc, request.before_id, page_size,
                                       request.from_utc, request.to_utc, request.foreground_filter,
                                       request.target ? &*request.target : nullptr, timeout_ms);
}

client::RecentActivityPage QueryPipeAgentClient::recent_activity(const RecentRequest& request, std::uint64_t page_size,
                                                                 std::int64_t timeout_ms) const {
    return client_.query_agent_recent_activity(request.before_utc, request.before_id, page_size, request.from_utc,
                                               request.to_utc, request.status_filter, timeout_ms);
}

client::ProcessModuleSnapshot QueryPipeAgentClient::process_modules(std::uint32_t process_id,
                                                                    std::uint64_t creation_time,
                                                                    std::int64_t timeout_ms) const {
    return client_.query_agent_process_modules(process_id, creation_time, timeout_ms);
}

client::StorageStatus QueryPipeAgentClient::storage_status(std::int64_t timeout_ms,
                                                           std::uint64_t salvage_shown_utc_100ns) const {
    return client_.query_agent_storage_status(timeout_ms, salvage_shown_utc_100ns);
}

}  // namespace vantrel::ui
