// The network policies as the coordinator knows them during one agent run, and what the
// history has yet to take of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/policy_model/network_policy.h"

namespace vantrel {

class NetworkPolicyStore;

// Every policy, enabled or not, with the outcome of this run's attempts, kept in memory so that
// the coordinator enforces and answers without the history, which its storage thread may be
// checking, upgrading or salvaging. Its changes follow the rules of the policy rows
// (`NetworkPolicyStore`), whose operations it shares by name, and each is remembered until
// `write_to` has given it to the history. Owned by the policy coordinator, under its mutex.
class PolicyBook {
public:
    // The policies as the history keeps them (`NetworkPolicyStore::list` of every one).
    explicit PolicyBook(std::vector<NetworkPolicy> stored);

    // Takes each record whose policy the book lacks, or holds an earlier change of, as a change
    // still to be written, and returns their ids: the records a client's change kept beside the
    // history (`NetworkPolicyJournal`; one the history has taken already, which could not be
    // deleted then, changes nothing), or the rows a salvage carried into the history. Changes are
    // told apart by their update instant, which orders them (see `save`).
    std::vector<std::string> take_newer(const std::vector<NetworkPolicy>& records);
    // Every policy is still to be written whole: the history's rows were replaced (a salvage
    // carried what it could of them) since they were last written.
    void owe_everything();

    // Every policy, or the enabled ones, by creation instant and then id.
    std::vector<NetworkPolicy> list(bool enabled_only) const;
    std::optional<NetworkPolicy> find(std::string_view policy_id) const;

    // As the rows do: `save` keeps the creation instant of a policy of the same id and checks
    // the record first (`check_storable`), changing nothing when it throws. Each change (a save,
    // a new desired state) is kept with an update instant later than the policy's last one and
    // not before its creation, so that the later of two changes wins wherever they are kept,
    // whatever the clock does.
    void save(const NetworkPolicy& policy);
    void set_desired_state(std::string_view policy_id, bool desired_state, std::uint64_t now_utc_100ns);
    void record_enforcement(std::string_view policy_id, EnforcementState state, std::uint32_t error_code,
                            std::string_view error_message, std::uint64_t attempt_utc_100ns,
                            std::uint32_t filter_count);

    // The policies a client changed (saved, disabled, or kept so beside the history) that the
    // history has yet to take: what a reply called done, which must outlast a stop or a kill
    // until then.
    std::vector<NetworkPolicy> changed_unwritten() const;
    bool has_unwritten() const noexcept { return !unwritten_.empty(); }
    // Gives the history what it lacks, each policy as it is now: a changed one whole, another its
    // last outcome (whole when the history has lost its row, as a salvage can). A policy the rows
    // refuse whole (a row planted by hand, or one with an instant no row can hold) takes its new
    // state and outcome alone, so that it never holds the others back. What was written before a
    // failure is no longer owed; the failure propagates, nothing of it swallowed.
    void write_to(NetworkPolicyStore& rows);

private:
    // What the history lacks of a policy: its last outcome; all of it; or all of it, changed by
    // a client (kept beside the history until the history has it).
    enum class Unwritten { outcome, whole, changed };

    NetworkPolicy* entry(std::string_view policy_id);
    void owe(const std::string& policy_id, Unwritten what);

    std::vector<NetworkPolicy> policies_;                      // by creation instant, then id
    std::map<std::string, Unwritten, std::less<>> unwritten_;  // by id: what the history lacks
};

}  // namespace vantrel
