// The agent's single owner of network policies: storing, applying and recording them.
#include "agent/policy/network_policy_coordinator.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "agent/identity/agent_log.h"
#include "agent/identity/system_time.h"
#include "agent/policy/policy_validation.h"
#include "agent/store/history_store.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/salvage/history_salvage.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"
#include "base/utf.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace texts = policy_error_texts;

constexpr std::uint64_t unix_epoch_utc_100ns = 116444736000000000;
constexpr std::uint32_t invalid_handle = 6;      // ERROR_INVALID_HANDLE: no session to apply in
constexpr std::uint32_t invalid_parameter = 87;  // ERROR_INVALID_PARAMETER: a stored policy was refused

PolicyOperationResult refused(const PolicyErrorText& text) {
    return {std::nullopt, std::string(text.code), std::string(text.message), false};
}

std::string message_for(std::uint32_t code) {
    return code == 0 ? std::string() : system_message(code);
}

// The operations never wait for another program's lock on the history: the journal keeps what
// the rows cannot take at once, and the rows take it later.
LockWaits without_waiting() {
    return LockWaits{.limit = {}, .limit_once_stopped = {}, .sleep = {}};
}

}  // namespace

// The policy rows for one operation: a connection of the operation's own, opened under a
// lease of the agent's history access when the coordinator shares one, closed with it. An
// operation that writes asks for a lease to write, which is refused until the file has
// passed this run's check: what is written into a damaged file is lost with it, and may
// spread the damage its salvage must read around.
class NetworkPolicyCoordinator::PolicyRows {
public:
    enum class Use { read, write };

    PolicyRows(const std::filesystem::path& path, HistoryAccess* history, Use use, StoreOptions options)
        : lease_(leased(history, use)), database_(path, StoreOpenMode::reader, std::move(options)), rows_(database_) {}

    NetworkPolicyStore& rows() noexcept { return rows_; }

private:
    static std::optional<HistoryAccess::Lease> leased(HistoryAccess* history, Use use) {
        if (history == nullptr) {
            return std::nullopt;
        }
        return use == Use::write ? history->lease_to_write() : history->lease();
    }

    std::optional<HistoryAccess::Lease> lease_;  // first made, last gone
    HistoryStore database_;
    NetworkPolicyStore rows_;
};

NetworkPolicyCoordinator::NetworkPolicyCoordinator(std::filesystem::path database_path, HistoryAccess* history)
    : NetworkPolicyCoordinator(std::move(database_path), system_wfp_api(), system_image_path_resolver(),
                               system_time_utc_100ns, history) {}

NetworkPolicyCoordinator::NetworkPolicyCoordinator(std::filesystem::path database_path, WfpApi& wfp,
                                                   const ImagePathResolver& resolver, Clock clock,
                                                   HistoryAccess* history,
                                                   std::function<void(std::chrono::milliseconds)> lock_wait_sleep)
    : database_path_(std::move(database_path)),
      history_(history),
      engine_(wfp),
      resolver_(resolver),
      clock_(std::move(clock)),
      lock_wait_sleep_(std::move(lock_wait_sleep)),
      journal_(database_path_) {}

NetworkPolicyCoordinator::~NetworkPolicyCoordinator() {
    try {
        suspend_all();
    } catch (const std::exception& error) {
        // The engine closes its session below all the same, so no filter outlives the
        // agent; only the rows keep their last state until the next restore.
        log_agent_event(std::string("VANTREL-WFP-001 ") + error.what());
    } catch (...) {
        log_agent_event("VANTREL-WFP-001 The policies' last states could not be recorded");
    }
}

void NetworkPolicyCoordinator::restore() {
    std::lock_guard lock(mutex_);
    if (active_ && !restore_pending_) {
        return;
    }
    active_ = true;  // a failed open is retried by every reconcile
    restore_pending_ = true;
    if (!policies_) {
        const LockWaits lock_waits = waiting_for_locks();
        PoliciesAtStart stored =
            HistorySalvage(database_path_, {.lock_waits = {&lock_waits, &stopping_}}).policies_at_start();
        rows_read_in_part_ = stored.rows_may_hold_more;
        make_book(std::move(stored.policies));
    }
    restore_policies();
    write_when_possible();
}

PolicyBook& NetworkPolicyCoordinator::known_policies() {
    if (!policies_) {
        std::vector<NetworkPolicy> stored;
        try {
            PolicyRows rows(database_path_, history_, PolicyRows::Use::read,
                            StoreOptions{.stop = &stopping_, .lock_waits = without_waiting()});
            stored = rows.rows().list(false);
        } catch (const std::exception& error) {
            if (history_ != nullptr) {
                history_->damage_seen(error);
            }
            throw;
        }
        make_book(std::move(stored));
    }
    if (active_ && restore_pending_) {
        restore_policies();
    }
    return *policies_;
}

void NetworkPolicyCoordinator::make_book(std::vector<NetworkPolicy> stored) {
    // Rows read before a salvage of this run ended are taken again once it has.
    salvages_taken_ = history_ != nullptr ? history_->salvages_carried() : 0;
    policies_.emplace(std::move(stored));
    take_journal();
}

void NetworkPolicyCoordinator::restore_policies() {
    PolicyBook& policies = *policies_;
    const WfpEngineResult opened = engine_.open();
    const std::vector<NetworkPolicy> enabled = policies.list(true);
    if (!opened.filters_active) {
        record_open_failure(policies, enabled, opened);
    } else {
        for (const NetworkPolicy& policy : enabled) {
            if (stopping_.stop_requested()) {
                break;  // the agent stops before it serves anyone: its shutdown removes the filters
            }
            const std::uint64_t attempt = now();
            policies.record_enforcement(policy.policy_id, EnforcementState::applying, 0, "", attempt, 0);
            apply_with_session(policies, policy, attempt);
        }
    }
    restore_pending_ = false;
}

void NetworkPolicyCoordinator::take_journal() noexcept {
    if (journal_read_) {
        return;
    }
    try {
        const std::vector<NetworkPolicy> kept = journal_.read(now());
        journal_read_ = true;
        journal_failure_.clear();
        // At the restore, the restore itself applies them.
        const std::vector<std::string> taken = policies_->take_newer(kept);
        if (!restore_pending_) {
            enforce_taken(taken);
        }
    } catch (const std::exception& error) {
        if (error.what() != journal_failure_) {
            journal_failure_ = error.what();
            log_agent_event("VANTREL-WFP-001 The network policies kept in " + sqlite_file_name(journal_.path()) +
                            " cannot be read (" + journal_failure_ +
                            "); the policies are enforced as the history keeps them, and the file is read again "
                            "until it can be");
        }
    } catch (...) {
        // Memory: the journal is read again at the next reconcile.
    }
}

void NetworkPolicyCoordinator::take_rows_again() {
    const std::uint64_t carried = history_ != nullptr ? history_->salvages_carried() : 0;
    const bool salvaged = carried != salvages_taken_;
    if (!salvaged && !rows_read_in_part_) {
        return;
    }
    std::vector<NetworkPolicy> stored;
    try {
        PolicyRows rows(database_path_, history_, PolicyRows::Use::read,
                        StoreOptions{.stop = &stopping_, .lock_waits = without_waiting()});
        stored = rows.rows().list(false);
    } catch (const HistoryPreparingError&) {
        return;  // taken once readers are let in again
    }
    salvages_taken_ = carried;
    rows_read_in_part_ = false;
    const std::vector<std::string> taken = policies_->take_newer(stored);
    if (salvaged) {
        // The rows are what the salvage could carry: each policy is written again as this run has
        // it, its attempts included.
        policies_->owe_everything();
    }
    enforce_taken(taken);
}

void NetworkPolicyCoordinator::enforce_taken(const std::vector<std::string>& policy_ids) {
    if (!active_) {
        return;
    }
    for (const std::string& policy_id : policy_ids) {
        const std::optional<NetworkPolicy> policy = policies_->find(policy_id);
        if (!policy) {
            continue;
        }
        if (policy->desired_state) {
            apply_policy(*policies_, *policy);
        } else if (engine_.is_open()) {
            engine_.remove(policy_id);
        }
    }
}

std::optional<NetworkPolicyCoordinator::RowsRefusal> NetworkPolicyCoordinator::write_unwritten(
    const LockWaits& lock_waits) {
    if (!policies_) {
        return std::nullopt;
    }
    if (policies_->has_unwritten()) {
        try {
            PolicyRows rows(database_path_, history_, PolicyRows::Use::write,
                            StoreOptions{.stop = &stopping_, .lock_waits = lock_waits});
            policies_->write_to(rows.rows());
        } catch (const HistoryPreparingError& error) {
            return RowsRefusal{error.what(), false};
        } catch (const std::exception& error) {
            if (history_ != nullptr) {
                history_->damage_seen(error);
            }
            const auto* store_error = dynamic_cast<const StoreError*>(&error);
            if (store_error == nullptr || !means_locked(*store_error)) {
                throw;
            }
            return RowsRefusal{error.what(), true};
        }
    }
    // The rows now hold all the journal held. One that cannot be deleted now changes nothing
    // at the next start, as the rows' changes are as recent as its own.
    if (journal_left_ && journal_read_) {
        journal_left_ = static_cast<bool>(journal_.remove());
    }
    return std::nullopt;
}

void NetworkPolicyCoordinator::stop_waiting_for_locks() noexcept {
    stopping_.request();
}

void NetworkPolicyCoordinator::write_when_possible() noexcept {
    try {
        write_unwritten(without_waiting());
    } catch (...) {
        // The policy thread's next reconcile writes it, and says why it cannot.
    }
}

// Into the rows at once once the file has passed this run's check, the storage thread does not
// have it to itself and no lock is in the way: the rows then keep the change as they keep the
// storage thread's own steps, and a salvage, should the file be found damaged later, carries it
// with them. Otherwise into the journal, unless it was never read: replacing it would lose what
// it keeps. Only where the journal cannot keep it either are the rows waited for, as any write
// waits for a lock (the storage thread's own step or batch holds it often, briefly), up to the
// agent's stop: there is no other way left to keep the change.
void NetworkPolicyCoordinator::keep_durably() {
    const auto into_rows = [this](const LockWaits& lock_waits) -> std::optional<RowsRefusal> {
        try {
            return write_unwritten(lock_waits);
        } catch (const std::exception& error) {
            return RowsRefusal{error.what(), false};
        }
    };
    std::optional<RowsRefusal> refused = into_rows(without_waiting());
    if (!refused) {
        return;
    }
    std::string journal_failure = journal_failure_;
    if (journal_read_) {
        try {
            journal_.write(policies_->changed_unwritten());
            journal_left_ = true;
            return;
        } catch (const std::exception& error) {
            journal_failure = error.what();
        }
    }
    if (refused->locked) {
        refused = into_rows(waiting_for_locks());
        if (!refused) {
            return;
        }
    }
    throw std::runtime_error("The change is in force until the Agent stops, but neither the history (" +
                             refused->reason + ") nor " + sqlite_file_name(journal_.path().filename()) + " (" +
                             journal_failure + ") can keep it");
}

PolicyOperationResult NetworkPolicyCoordinator::enable(const NetworkPolicyDefinition& definition) {
    std::lock_guard lock(mutex_);
    NetworkPolicyDefinition validated = definition;
    if (const auto refusal = validate_policy(validated, resolver_)) {
        return refused(*refusal);
    }

    const std::uint64_t created = now();
    NetworkPolicy candidate;
    candidate.policy_id = std::move(validated.policy_id);
    candidate.scope = validated.scope;
    candidate.application_key = std::move(validated.application_key);
    candidate.display_name = std::move(validated.display_name);
    candidate.target_family = validated.target_family;
    candidate.target_address = std::move(validated.target_address);
    candidate.desired_state = true;
    candidate.created_utc_100ns = created;
    candidate.updated_utc_100ns = created;
    candidate.source_surface = std::move(validated.source_surface);
    candidate.enforcement_state = EnforcementState::applying;
    for (const std::string& path : validated.image_paths) {  // already canonical
        candidate.subjects.push_back({0, path, path});
    }
    std::ranges::sort(candidate.subjects, {}, &NetworkPolicySubject::canonical_image_path);

    PolicyBook& policies = known_policies();
    const std::vector<NetworkPolicy> stored = policies.list(false);
    const auto same_id = std::ranges::find(stored, candidate.policy_id, &NetworkPolicy::policy_id);
    if (same_id != stored.end()) {
        candidate.created_utc_100ns = same_id->created_utc_100ns;
    }
    const auto equivalent =
        std::ranges::find_if(stored, [&](const NetworkPolicy& policy) { return are_equivalent(policy, candidate); });
    if (equivalent != stored.end()) {
        candidate.policy_id = equivalent->policy_id;
        candidate.created_utc_100ns = equivalent->created_utc_100ns;
    } else if (same_id != stored.end()) {
        return refused(texts::policy_id_in_use);
    }
    // The filters first, and the answer right after the change is kept: no other program's
    // lock on the history holds either back.
    policies.save(candidate);
    PolicyOperationResult result = apply_policy(policies, candidate);
    keep_durably();
    return result;
}

PolicyOperationResult NetworkPolicyCoordinator::disable(std::string_view policy_id) {
    std::lock_guard lock(mutex_);
    PolicyBook& policies = known_policies();
    std::optional<NetworkPolicy> policy = policies.find(policy_id);
    if (!policy || !policy->desired_state) {
        return {std::move(policy), {}, {}, false};
    }
    const std::uint64_t attempt = now();
    policies.record_enforcement(policy_id, EnforcementState::removing, 0, "", attempt, policy->filter_count);
    WfpEngineResult removed;  // without a session there are no filters to remove
    if (engine_.is_open()) {
        removed = engine_.remove(policy_id);
    }
    if (removed.error_code != 0) {
        std::string message = system_message(removed.error_code);
        policies.record_enforcement(policy_id, EnforcementState::failed, removed.error_code, message, attempt,
                                    removed.filter_count);
        write_when_possible();
        return result_for(policies, policy_id,
                          engine_failure_code(removed.error_code, removed.stage, EngineOperation::remove),
                          std::move(message), true);
    }
    policies.set_desired_state(policy_id, false, attempt);
    policies.record_enforcement(policy_id, EnforcementState::not_enforced, 0, "", attempt, 0);
    keep_durably();
    return result_for(policies, policy_id, {}, {}, false);
}

PolicyOperationResult NetworkPolicyCoordinator::retry(std::string_view policy_id) {
    std::lock_guard lock(mutex_);
    PolicyBook& policies = known_policies();
    std::optional<NetworkPolicy> policy = policies.find(policy_id);
    if (!policy || !policy->desired_state) {
        return {std::move(policy), std::string(texts::policy_not_found.code),
                std::string(texts::policy_not_found.message), false};
    }
    PolicyOperationResult result = apply_policy(policies, *policy);
    write_when_possible();
    return result;
}

std::vector<NetworkPolicy> NetworkPolicyCoordinator::list() {
    std::lock_guard lock(mutex_);
    return known_policies().list(true);
}

void NetworkPolicyCoordinator::reconcile() {
    std::lock_guard lock(mutex_);
    if (!active_) {
        return;
    }
    if (restore_pending_) {
        known_policies();
    } else {
        take_journal();
        take_rows_again();
        PolicyBook& policies = *policies_;
        const std::vector<NetworkPolicy> enabled = policies.list(true);
        const WfpEngineResult opened = engine_.open();  // at once when a session is open
        if (!opened.filters_active) {
            record_open_failure(policies, enabled, opened);
        } else {
            for (const NetworkPolicy& policy : enabled) {
                if (policy.enforcement_state != EnforcementState::enforced) {
                    apply_policy(policies, policy);
                }
            }
        }
    }
    // Rows the history cannot take now (being prepared, or locked) are no failure: they are
    // taken by a later reconcile.
    write_unwritten(without_waiting());
}

void NetworkPolicyCoordinator::suspend_all() {
    std::lock_guard lock(mutex_);
    if (!active_) {
        return;
    }
    engine_.close();
    // Inactive as soon as the filters are gone, so that a failure to record it cannot
    // leave a coordinator that the next reconcile would turn back on.
    active_ = false;
    if (!policies_) {
        return;
    }
    const std::uint64_t attempt = now();
    for (const NetworkPolicy& policy : policies_->list(true)) {
        policies_->record_enforcement(policy.policy_id, EnforcementState::not_enforced, 0, "", attempt, 0);
    }
    // Another program's lock at the stop leaves the rows as they are, which loses nothing the
    // next start needs: the states written here are recorded anew by its restore, and any
    // change a reply called done that the rows lack is still in the journal, which goes only
    // once the rows have taken it.
    LockWaits waits = stopping_lock_waits();
    waits.sleep = lock_wait_sleep_;
    write_unwritten(waits);
}

LockWaits NetworkPolicyCoordinator::waiting_for_locks() const {
    return LockWaits{.limit = lock_wait_limit, .limit_once_stopped = {}, .sleep = lock_wait_sleep_};
}

std::uint64_t NetworkPolicyCoordinator::now() const {
    return std::max(clock_(), unix_epoch_utc_100ns);
}

std::variant<WfpPolicyRequest, NetworkPolicyCoordinator::Refusal> NetworkPolicyCoordinator::engine_request(
    const NetworkPolicy& policy) const {
    // Rows live in the user's profile and can be edited by hand: a stored policy passes
    // the same checks as a definition from a client before it reaches the engine.
    NetworkPolicyDefinition definition{
        policy.policy_id,     policy.scope,          policy.application_key, policy.display_name,
        policy.target_family, policy.target_address, policy.source_surface,  {}};
    for (const NetworkPolicySubject& subject : policy.subjects) {
        definition.image_paths.push_back(subject.canonical_image_path);
    }
    try {
        if (const auto refusal = validate_policy(definition, resolver_)) {
            return Refusal{refusal->code, std::string(refusal->message), invalid_parameter};
        }
        WfpPolicyRequest request{definition.policy_id, {}, std::nullopt};
        for (const std::string& path : definition.image_paths) {
            request.image_paths.push_back(utf8_to_utf16(path));
        }
        if (definition.scope == PolicyScope::target) {
            WfpTarget target{static_cast<std::uint8_t>(definition.target_family == 4 ? 4 : 6), {}};
            std::ranges::copy(definition.target_address, target.address.begin());
            request.target = target;
        }
        return request;
    } catch (const std::system_error& error) {  // an image path that is not UTF-8
        const auto code = static_cast<std::uint32_t>(error.code().value());
        return Refusal{policy_error_codes::invalid_image_path, system_message(code), code};
    }
}

PolicyOperationResult NetworkPolicyCoordinator::apply_policy(PolicyBook& policies, const NetworkPolicy& policy) {
    const std::uint64_t attempt = now();
    if (!active_) {
        policies.record_enforcement(policy.policy_id, EnforcementState::not_enforced, invalid_handle,
                                    texts::wfp_unavailable.message, attempt, 0);
        return result_for(policies, policy.policy_id, texts::wfp_unavailable.code,
                          std::string(texts::wfp_unavailable.message), true);
    }
    if (!engine_.is_open()) {
        const WfpEngineResult opened = engine_.open();
        if (!opened.filters_active) {
            std::string message = system_message(opened.error_code);
            policies.record_enforcement(policy.policy_id, EnforcementState::failed, opened.error_code, message, attempt,
                                        0);
            return result_for(policies, policy.policy_id,
                              engine_failure_code(opened.error_code, opened.stage, EngineOperation::apply),
                              std::move(message), true);
        }
    }
    return apply_with_session(policies, policy, attempt);
}

PolicyOperationResult NetworkPolicyCoordinator::apply_with_session(PolicyBook& policies, const NetworkPolicy& policy,
                                                                   std::uint64_t attempt) {
    auto request = engine_request(policy);
    if (const Refusal* refusal = std::get_if<Refusal>(&request)) {
        policies.record_enforcement(policy.policy_id, EnforcementState::failed, refusal->error_code, refusal->message,
                                    attempt, 0);
        return result_for(policies, policy.policy_id, refusal->code, refusal->message, false);
    }
    const WfpEngineResult applied = engine_.apply(std::get<WfpPolicyRequest>(request));
    std::string message = message_for(applied.error_code);
    policies.record_enforcement(policy.policy_id,
                                applied.filters_active ? EnforcementState::enforced : EnforcementState::failed,
                                applied.error_code, message, attempt, applied.filter_count);
    if (applied.filters_active) {
        return result_for(policies, policy.policy_id, {}, {}, false);
    }
    return result_for(policies, policy.policy_id,
                      engine_failure_code(applied.error_code, applied.stage, EngineOperation::apply),
                      std::move(message), true);
}

void NetworkPolicyCoordinator::record_open_failure(PolicyBook& policies, const std::vector<NetworkPolicy>& enabled,
                                                   const WfpEngineResult& opened) {
    const std::string message = system_message(opened.error_code);
    const std::uint64_t attempt = now();
    for (const NetworkPolicy& policy : enabled) {
        policies.record_enforcement(policy.policy_id, EnforcementState::failed, opened.error_code, message, attempt, 0);
    }
}

PolicyOperationResult NetworkPolicyCoordinator::result_for(const PolicyBook& policies, std::string_view policy_id,
                                                           std::string_view error_code, std::string error_message,
                                                           bool retryable) {
    return {policies.find(policy_id), std::string(error_code), std::move(error_message), retryable};
}

}  // namespace vantrel
