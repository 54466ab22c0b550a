// The operations' stand-ins.
#include "Vantrel.App/operations/operation_fakes.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace vantrel::ui::testing {

bool QueueHandoff::alive() const noexcept {
    std::lock_guard lock(mutex_);
    return alive_;
}

void QueueHandoff::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!alive_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

bool QueueHandoff::drain() {
    std::deque<Task> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (Task& task : tasks) {
        task();
    }
    return !tasks.empty();
}

bool QueueHandoff::wait_for_task() {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(10), [&] { return !tasks_.empty(); });
}

void QueueHandoff::close() {
    std::lock_guard lock(mutex_);
    alive_ = false;
    tasks_.clear();
}

ThreadStarter HeldThreads::starter() {
    return [this](std::function<void()> body) { bodies_.push_back(std::move(body)); };
}

void HeldThreads::run_next() {
    std::function<void()> body = std::move(bodies_.front());
    bodies_.pop_front();
    body();
}

void HeldThreads::run_all() {
    while (!bodies_.empty()) {
        run_next();
    }
}

void ScriptedAgentClient::record(std::string call) const {
    if (refusal) {
        throw *refusal;
    }
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    calls.push_back(std::move(call));
}

client::NetworkPolicyOperationResult ScriptedAgentClient::enable_policy(
    const client::NetworkPolicyDefinition& definition, std::int64_t) const {
    std::lock_guard lock(mutex);
    enabled.push_back(definition);
    record("enable " + definition.policyId);
    return operation_result;
}

client::NetworkPolicyOperationResult ScriptedAgentClient::disable_policy(const std::string& policy_id,
                                                                         std::int64_t) const {
    std::lock_guard lock(mutex);
    record("disable " + policy_id);
    return operation_result;
}

client::NetworkPolicyOperationResult ScriptedAgentClient::retry_policy(const std::string& policy_id,
                                                                       std::int64_t) const {
    std::lock_guard lock(mutex);
    record("retry " + policy_id);
    return operation_result;
}

client::NetworkPolicySnapshot ScriptedAgentClient::list_policies(std::int64_t) const {
    std::lock_guard lock(mutex);
    record("list");
    return policies;
}

client::HistoryPage ScriptedAgentClient::history(const HistoryRequest& request, std::uint64_t page_size,
                                                 std::int64_t) const {
    std::lock_guard lock(mutex);
    history_requests.push_back(request);
    record("history " + std::to_string(page_size));
    return history_page;
}

client::RecentActivityPage ScriptedAgentClient::recent_activity(const RecentRequest& request, std::uint64_t page_size,
                                                                std::int64_t) const {
    std::lock_guard lock(mutex);
    recent_requests.push_back(request);
    record("recent " + std::to_string(page_size));
    return recent_page;
}

client::ProcessModuleSnapshot ScriptedAgentClient::process_modules(std::uint32_t process_id, std::uint64_t,
                                                                   std::int64_t) const {
    std::lock_guard lock(mutex);
    record("modules " + std::to_string(process_id));
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    return modules;
}

client::StorageStatus ScriptedAgentClient::storage_status(std::int64_t, std::uint64_t salvage_shown_utc_100ns) const {
    std::lock_guard lock(mutex);
    record(salvage_shown_utc_100ns == 0 ? "storage" : "storage shown " + std::to_string(salvage_shown_utc_100ns));
    return storage;
}

client::HistoryPage history_page(std::uint64_t first_id, std::size_t count, bool more) {
    client::HistoryPage page;
    for (std::size_t i = 0; i < count; ++i) {
        client::HistoryFlowRecord flow;
        flow.id = first_id - i;
        page.flows.push_back(flow);
    }
    if (more) {
        page.hasNextPage = true;
        page.nextBeforeUtc100ns = 1000 + first_id;
        page.nextBeforeId = static_cast<std::int64_t>(first_id - count);
    }
    return page;
}

}  // namespace vantrel::ui::testing
