// The agent's single owner of network policies: validates, stores and enforces them, and
// records the outcome of every attempt in the policy's row.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/policy/image_path_resolver.h"
#include "agent/policy/policy_book.h"
#include "agent/policy/policy_reconciler.h"
#include "agent/policy/wfp_api.h"
#include "agent/policy/wfp_policy_engine.h"
#include "agent/policy_model/network_policy.h"
#include "agent/store/history_access.h"
#include "agent/store/policies/network_policy_journal.h"
#include "agent/store/sqlite/lock_wait.h"

namespace vantrel {

// Turns the stored policies into WFP filters through its own engine, and keeps what it did in
// the policies' rows. Inactive from construction until `restore` and again after
// `suspend_all`; while inactive nothing is enforced and enabled policies wait in the database.
// Owned by the live agent; its main thread, the policy thread and the query thread call it, and
// every public operation holds the coordinator's mutex for its whole duration (the engine's
// mutex is only ever taken inside it). No operation waits for another program's lock on the
// history (but the short wait of `suspend_all` at the stop), so the mutex is never held for long.
//
// The policies live in memory (`PolicyBook`) from the moment they are first read, so that
// enforcing them and answering clients never wait for the history, whose storage thread may
// check, upgrade or salvage the file for minutes: the list says what this run has in force, and
// a block or unblock changes the filters first. The rows take each change as soon as the history
// may be written (after this run's whole-file check, never while the storage thread has the
// file to itself) and no lock is in the way, through a connection of the operation's own opened
// under a lease of the agent's history access, so that no connection of the coordinator stays
// open while the storage thread moves a damaged file aside. Until then what a reply calls done
// is kept in a journal beside the history (`NetworkPolicyJournal`), which a stop or a kill does
// not lose and the next start reads on top of the rows. The journal is a side file: one that
// cannot be read is worked around (the policies stand as the rows keep them, the reason goes to
// the agent log, and it is read again at every reconcile until it can be), never replaced or
// deleted unread. A change that neither the rows nor the journal can keep is still in force;
// its reply says why it will not outlast a stop. Once a salvage of the history has carried the
// rows, the policies it carried join the book and are enforced by the next reconcile. WFP
// failures are results, never exceptions; a request fails (HistoryPreparingError, or the store's
// failure) only when the policies cannot be read at all yet, or a change cannot be kept.
class NetworkPolicyCoordinator final : public PolicyReconciler {
public:
    using Clock = std::function<std::uint64_t()>;  // system time, 100 ns since 1601

    // With the platform's filtering engine, file system and clock. `history` is the live
    // agent's access to the database it shares with its storage thread; null where no
    // storage thread prepares the database.
    explicit NetworkPolicyCoordinator(std::filesystem::path database_path, HistoryAccess* history = nullptr);
    // Opens nothing yet: every operation that reads or writes rows opens its own connection
    // (reader mode). `lock_wait_sleep` sleeps a slice of a wait for a lock (the thread's own sleep
    // when empty): at the restore, at the stop, and where neither the rows at once nor the journal
    // can keep a change.
    NetworkPolicyCoordinator(std::filesystem::path database_path, WfpApi& wfp, const ImagePathResolver& resolver,
                             Clock clock, HistoryAccess* history = nullptr,
                             std::function<void(std::chrono::milliseconds)> lock_wait_sleep = {});
    ~NetworkPolicyCoordinator() override;  // suspends, then closes the session and the connection
    NetworkPolicyCoordinator(const NetworkPolicyCoordinator&) = delete;
    NetworkPolicyCoordinator& operator=(const NetworkPolicyCoordinator&) = delete;

    // At agent start: reads the policies without a lease of the history access or any write
    // (`HistorySalvage::policies_at_start`, with the journal on top), opens the session, activates
    // and applies every enabled policy; the rows take the outcomes once the history may be
    // written. It reads the file wherever the storage thread may move it, so it comes before
    // the storage thread starts; it passes over a long log, whose later changes the reconciles
    // take, and waits for another connection's lock as any statement does, until the stop (see
    // `stop_waiting_for_locks`), which also ends it between two policies. When the policies cannot
    // be read, it throws and stays to be done: the first operation that can read them through a
    // lease restores them instead.
    void restore();
    // Validates the definition (reusing an equivalent known policy), applies it and keeps it.
    // Throws, the policy applied, when neither the rows nor the journal can keep it.
    PolicyOperationResult enable(const NetworkPolicyDefinition& definition);
    // Removes the policy's filters; only once they are gone is the policy disabled and kept
    // as enable keeps it.
    PolicyOperationResult disable(std::string_view policy_id);
    // Applies an enabled policy again.
    PolicyOperationResult retry(std::string_view policy_id);
    // The enabled policies, by creation instant and then id, as this run enforces them.
    std::vector<NetworkPolicy> list();
    // Periodic repair while active: takes what the book lacks (the journal once it can be read,
    // the rows a salvage carried or the restore passed over), applies again every enabled policy that is not enforced
    // (every enabled policy when the restore is still to be done), and gives the rows what they
    // lack once the history may be written and no lock is in the way.
    void reconcile() override;
    // At shutdown: closes the session, which removes every filter, and deactivates. The rows
    // take it when the history may be written and another program's lock gives way within a
    // second; otherwise they keep their last states, which the next restore records anew.
    void suspend_all();
    // The agent stops: an operation under way or to come writes with the waits of the stop.
    // Any thread.
    void stop_waiting_for_locks() noexcept;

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
    // Waits for another connection's lock as any statement of the agent waits for one.
    LockWaits waiting_for_locks() const;
    // The policies, read through a lease when they were not yet, and restored when the restore
    // could not read them.
    PolicyBook& known_policies();
    void make_book(std::vector<NetworkPolicy> stored);
    void restore_policies();
    // The journal's records, once it can be read; a failure is logged once per reason and only
    // delays it.
    void take_journal() noexcept;
    // The rows as they are now, when the book took them in part: a salvage carried rows since it
    // last took them, or the restore read the file alone, passing over a long log.
    void take_rows_again();
    // Enforces as the book now says the policies taken from outside it.
    void enforce_taken(const std::vector<std::string>& policy_ids);
    // Why the rows could not take what they lack now.
    struct RowsRefusal {
        std::string reason;
        bool locked = false;  // another connection's lock outlasted the wait; else being prepared
    };
    // Gives the rows what they lack; the refusal when the history may not be written now.
    std::optional<RowsRefusal> write_unwritten(const LockWaits& lock_waits);
    // The same where a failure only delays it: the next operation or reconcile writes it.
    void write_when_possible() noexcept;
    // Makes the book's changes outlast a stop or a kill before a reply calls them done: in the
    // rows, or in the journal while the history cannot take them. When neither can, throws why;
    // the changes stay in force and in the book.
    void keep_durably();
    std::variant<WfpPolicyRequest, Refusal> engine_request(const NetworkPolicy& policy) const;
    PolicyOperationResult apply_policy(PolicyBook& policies, const NetworkPolicy& policy);
    // Records the outcome of validating and applying an enabled policy with an open session.
    PolicyOperationResult apply_with_session(PolicyBook& policies, const NetworkPolicy& policy, std::uint64_t attempt);
    void record_open_failure(PolicyBook& policies, const std::vector<NetworkPolicy>& enabled,
                             const WfpEngineResult& opened);
    PolicyOperationResult result_for(const PolicyBook& policies, std::string_view policy_id,
                                     std::string_view error_code, std::string error_message, bool retryable);

    std::mutex mutex_;
    const std::filesystem::path database_path_;
    HistoryAccess* history_;  // not owned; null when the database is not shared
    WfpPolicyEngine engine_;
    const ImagePathResolver& resolver_;  // not owned
    Clock clock_;
    const std::function<void(std::chrono::milliseconds)> lock_wait_sleep_;
    const NetworkPolicyJournal journal_;
    std::optional<PolicyBook> policies_;  // from the first read of the policies on
    // The journal's records are in the book (or it kept none): only then may it be replaced
    // or deleted, as it may hold what a reply called done.
    bool journal_read_ = false;
    std::string journal_failure_;       // why it could not be read, as last logged
    bool journal_left_ = true;          // the journal may hold what the rows have taken since
    std::uint64_t salvages_taken_ = 0;  // the history access's salvages carried as the book took the rows
    bool rows_read_in_part_ = false;    // the restore passed over a long log: the rows may hold more
    bool active_ = false;               // expected to enforce: from `restore` until `suspend_all`
    bool restore_pending_ = false;      // the restore could not read the policies yet

    // The stop of the operations' connections; any thread.
    class StoppingLook final : public StopLook {
    public:
        bool stop_requested() const noexcept override { return stopping_.load(); }
        void request() noexcept { stopping_.store(true); }

    private:
        std::atomic<bool> stopping_{false};
    };
    StoppingLook stopping_;
};

}  // namespace vantrel
