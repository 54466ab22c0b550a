// The agent's single owner of network policies: validates, stores and enforces them, and
// records the outcome of every attempt in the policy's row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/policy/image_path_resolver.h"
#include "agent/policy/policy_reconciler.h"
#include "agent/policy/wfp_api.h"
#include "agent/policy/wfp_policy_engine.h"
#include "agent/policy_model/network_policy.h"
#include "agent/store/history_access.h"
#include "agent/store/network_policy_store.h"

namespace vantrel {

// Turns the stored policies into WFP filters through its own engine and database
// connections. Inactive from construction until `restore` and again after `suspend_all`;
// while inactive nothing is enforced and enabled policies wait in the database. Owned by
// the live agent; its main thread, the policy thread and the query thread call it, and
// every public operation holds the coordinator's mutex for its whole duration (the
// engine's mutex is only ever taken inside it). Each operation that needs the database
// opens a connection of its own for its duration, under a lease of the agent's history
// access when it shares one, so that no connection of the coordinator stays open while the
// storage thread moves a damaged file aside. WFP failures are results, never exceptions;
// store failures are exceptions (HistoryPreparingError while the storage thread has the
// database to itself, and for an operation that records anything until the file has passed
// this run's check). `suspend_all` removes the filters all the same, and leaves the rows of
// a file not known sound as they are.
class NetworkPolicyCoordinator final : public PolicyReconciler {
public:
    using Clock = std::function<std::uint64_t()>;  // system time, 100 ns since 1601

    // With the platform's filtering engine, file system and clock. `history` is the live
    // agent's access to the database it shares with its storage thread; null where no
    // storage thread prepares the database.
    explicit NetworkPolicyCoordinator(std::filesystem::path database_path, HistoryAccess* history = nullptr);
    // Opens nothing yet: every operation opens its own connection (reader mode).
    NetworkPolicyCoordinator(std::filesystem::path database_path, WfpApi& wfp, const ImagePathResolver& resolver,
                             Clock clock, HistoryAccess* history = nullptr);
    ~NetworkPolicyCoordinator() override;  // suspends, then closes the session and the connection
    NetworkPolicyCoordinator(const NetworkPolicyCoordinator&) = delete;
    NetworkPolicyCoordinator& operator=(const NetworkPolicyCoordinator&) = delete;

    // At agent start: opens the session, activates and applies every enabled policy. When
    // the policies cannot be read, it throws and stays to be done: the next `reconcile`
    // restores them instead.
    void restore();
    // Validates and stores the definition (reusing an equivalent stored policy) and applies it.
    PolicyOperationResult enable(const NetworkPolicyDefinition& definition);
    // Removes the policy's filters; only once they are gone is the policy disabled.
    PolicyOperationResult disable(std::string_view policy_id);
    // Applies an enabled policy again.
    PolicyOperationResult retry(std::string_view policy_id);
    // The enabled policies, by creation instant and then id.
    std::vector<NetworkPolicy> list();
    // Periodic repair while active: applies again every enabled policy that is not enforced
    // (every enabled policy when the restore is still to be done).
    void reconcile() override;
    // At shutdown: closes the session, which removes every filter, and deactivates.
    void suspend_all();

private:
    // Why a stored policy is not applied: a refusal of validation, or an image path that
    // is no valid text.
    struct Refusal {
        std::string_view code;
        std::string message;
        std::uint32_t error_code;  // recorded in the row
    };

    class PolicyRows;

    std::uint64_t now() const;
    void restore_policies();
    std::variant<WfpPolicyRequest, Refusal> engine_request(const NetworkPolicy& policy) const;
    PolicyOperationResult apply_policy(NetworkPolicyStore& rows, const NetworkPolicy& policy);
    // Records the outcome of validating and applying an enabled policy with an open session.
    PolicyOperationResult apply_with_session(NetworkPolicyStore& rows, const NetworkPolicy& policy,
                                             std::uint64_t attempt);
    void record_open_failure(NetworkPolicyStore& rows, const std::vector<NetworkPolicy>& policies,
                             const WfpEngineResult& opened);
    PolicyOperationResult result_for(NetworkPolicyStore& rows, std::string_view policy_id, std::string_view error_code,
                                     std::string error_message, bool retryable);

    std::mutex mutex_;
    const std::filesystem::path database_path_;
    HistoryAccess* history_;  // not owned; null when the database is not shared
    WfpPolicyEngine engine_;
    const ImagePathResolver& resolver_;  // not owned
    Clock clock_;
    bool active_ = false;           // expected to enforce: from `restore` until `suspend_all`
    bool restore_pending_ = false;  // the restore could not read the policies yet
};

}  // namespace vantrel
