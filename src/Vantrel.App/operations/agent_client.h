// The desktop's seam to the agent's query pipe: the eight calls its pages and operations make,
// with the real one speaking the pipe and tests giving scripted answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/agent_query_client.h"

namespace vantrel::ui {

// Stateless and shared by every window and background thread of the process: each call is
// one round trip of its own, may run on any thread, several at once, and throws what the
// query client throws (the pipe's failures, the time-out, a malformed reply). Every wait of
// a call ends within its time-out, so a hung agent costs a thread at most a few time-outs.
class AgentClient {
public:
    virtual ~AgentClient() = default;

    virtual client::NetworkPolicyOperationResult enable_policy(const client::NetworkPolicyDefinition& definition,
                                                               std::int64_t timeout_ms) const = 0;
    virtual client::NetworkPolicyOperationResult disable_policy(const std::string& policy_id,
                                                                std::int64_t timeout_ms) const = 0;
    virtual client::NetworkPolicyOperationResult retry_policy(const std::string& policy_id,
                                                              std::int64_t timeout_ms) const = 0;
    virtual client::NetworkPolicySnapshot list_policies(std::int64_t timeout_ms) const = 0;

    struct HistoryRequest {
        std::string application_key;
        std::uint64_t before_utc = 0;
        std::int64_t before_id = 0;
        std::uint64_t from_utc = 0;
        std::uint64_t to_utc = 0;
        std::uint8_t foreground_filter = 0;
        std::optional<client::EndpointRecord> target;  // none: every remote address
    };
    virtual client::HistoryPage history(const HistoryRequest& request, std::uint64_t page_size,
                                        std::int64_t timeout_ms) const = 0;

    struct RecentRequest {
        std::uint64_t before_utc = 0;
        std::int64_t before_id = 0;
        std::uint64_t from_utc = 0;
        std::uint64_t to_utc = 0;
        std::uint8_t status_filter = 0;
    };
    virtual client::RecentActivityPage recent_activity(const RecentRequest& request, std::uint64_t page_size,
                                                       std::int64_t timeout_ms) const = 0;

    virtual client::ProcessModuleSnapshot process_modules(std::uint32_t process_id, std::uint64_t creation_time,
                                                          std::int64_t timeout_ms) const = 0;

    // `salvage_shown_utc_100ns`: the salvage the desktop has shown, which the agent then stops
    // reporting; 0 for none.
    virtual client::StorageStatus storage_status(std::int64_t timeout_ms,
                                                 std::uint64_t salvage_shown_utc_100ns) const = 0;
};

// The agent behind the query pipe (moved by "VANTREL_TEST_QUERY_PIPE_NAME" in tests).
class QueryPipeAgentClient final : public AgentClient {
public:
    client::NetworkPolicyOperationResult enable_policy(const client::NetworkPolicyDefinition& definition,
                                                       std::int64_t timeout_ms) const override;
    client::NetworkPolicyOperationResult disable_policy(const std::string& policy_id,
                                                        std::int64_t timeout_ms) const override;
    client::NetworkPolicyOperationResult retry_policy(const std::string& policy_id,
                                                      std::int64_t timeout_ms) const override;
    client::NetworkPolicySnapshot list_policies(std::int64_t timeout_ms) const override;
    client::HistoryPage history(const HistoryRequest& request, std::uint64_t page_size,
                                std::int64_t timeout_ms) const override;
    client::RecentActivityPage recent_activity(const RecentRequest& request, std::uint64_t page_size,
                                               std::int64_t timeout_ms) const override;
    client::ProcessModuleSnapshot process_modules(std::uint32_t process_id, std::uint64_t creation_time,
                                                  std::int64_t timeout_ms) const override;
    client::StorageStatus storage_status(std::int64_t timeout_ms, std::uint64_t salvage_shown_utc_100ns) const override;

private:
    client::AgentQueryClient client_;
};

}  // namespace vantrel::ui
