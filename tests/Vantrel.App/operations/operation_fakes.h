// Stand-ins for the operations' seams: a hand-off drained by the test, threads run when the
// test says, and an agent client with scripted answers that records every call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Vantrel.App/operations/agent_client.h"
#include "Vantrel.App/operations/detached_job.h"
#include "Vantrel.App/operations/ui_handoff.h"

namespace vantrel::ui::testing {

// A window's hand-off whose tasks the test runs with `drain` (its "UI thread").
class QueueHandoff final : public UiHandoff {
public:
    bool alive() const noexcept override;
    void post(Task task) override;

    // Runs the tasks posted so far; false when there were none.
    bool drain();
    // Waits (up to 10 s) until a task is queued.
    bool wait_for_task();
    void close();  // the window is gone

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;
    bool alive_ = true;
};

// Keeps every started thread body until the test runs it.
class HeldThreads {
public:
    ThreadStarter starter();
    std::size_t held() const noexcept { return bodies_.size(); }
    void run_next();  // the oldest body, on the test's thread
    void run_all();

private:
    std::deque<std::function<void()>> bodies_;
};

// Answers from fields the test sets, recording the requests. Thread-safe for the worker.
class ScriptedAgentClient final : public AgentClient {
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

    // Answers; an empty `failure` answers, a non-empty one throws std::runtime_error, and a
    // `refusal` (first) is thrown as the agent's "error" reply.
    client::NetworkPolicyOperationResult operation_result;
    client::NetworkPolicySnapshot policies;
    client::HistoryPage history_page;
    client::RecentActivityPage recent_page;
    client::ProcessModuleSnapshot modules;
    client::StorageStatus storage;
    std::string failure;
    std::optional<client::AgentError> refusal;

    // What was asked, in order.
    mutable std::mutex mutex;
    mutable std::vector<std::string>
        calls;  // "enable <id>", "disable <id>", "retry <id>", "list", "storage", "storage shown <end>", ...
    mutable std::vector<client::NetworkPolicyDefinition> enabled;
    mutable std::vector<HistoryRequest> history_requests;
    mutable std::vector<RecentRequest> recent_requests;

private:
    void record(std::string call) const;
};

// A history page of `count` flows with ids from `first_id` down, and a next cursor when `more`.
client::HistoryPage history_page(std::uint64_t first_id, std::size_t count, bool more);

}  // namespace vantrel::ui::testing
