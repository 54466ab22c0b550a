// The agent's network policies and their images, as rows of the history database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/sqlite/lock_wait.h"

namespace vantrel {

class HistoryConnection;

// Reads and writes the tables "network_policy" and "network_policy_subject" through one
// connection. Keeps no state beyond the store, which its owner (the policy coordinator)
// keeps open for the whole lifetime of this object and uses on one thread at a time,
// under its own lock. Every operation throws on failure and returns nothing partial;
// an update of an id without a row changes nothing and is no error.
class NetworkPolicyStore {
public:
    explicit NetworkPolicyStore(HistoryConnection& store) noexcept : store_(&store) {}

    // Every policy with its subjects, or only those with desired_state 1, ordered by
    // creation instant and then id.
    std::vector<NetworkPolicy> list(bool enabled_only);
    // The subjects of one policy, ordered by canonical path.
    std::vector<NetworkPolicySubject> subjects(std::string_view policy_id);
    // The policy with exactly this id, enabled or not.
    std::optional<NetworkPolicy> find(std::string_view policy_id);

    // Validates the record, then writes the row (keeping the creation instant of an
    // existing one) and replaces its subjects, in one transaction.
    // Throws std::invalid_argument for a record that breaks the invariants of a stored
    // policy, std::out_of_range for an instant beyond SQLite's integers.
    void save(const NetworkPolicy& policy);

    // In the caller's transaction: the policy with its subjects, unless a row of its id exists or
    // no row can hold it (a record that `save` refuses).
    void add_if_missing(const NetworkPolicy& policy);

    // Sets the desired state, with enforcement state `applying` (enabled) or `removing`
    // (disabled), and clears the last error.
    void set_desired_state(std::string_view policy_id, bool desired_state, std::uint64_t now_utc_100ns);

    // Records the outcome of an apply or removal attempt; false when no row has the id.
    bool record_enforcement(std::string_view policy_id, EnforcementState state, std::uint32_t error_code,
                            std::string_view error_message, std::uint64_t attempt_utc_100ns,
                            std::uint32_t filter_count);

private:
    HistoryConnection* store_;  // not owned
};

// Throws as `save` does for a record that breaks the invariants of a stored policy.
void check_storable(const NetworkPolicy& policy);

// Every policy, enabled or not, kept in the database file `file`, read through a connection of
// its own that SQLite opens read-only, so that nothing of the file changes: no schema is
// upgraded, no log checkpointed, and a damaged file stays as it was found for its salvage. A
// history of a build before policies were kept holds none. Another connection's lock (one
// reading a long log into its index after a kill holds one) is waited for as `lock_waits` say
// (by default not at all). Throws StoreError when SQLite cannot read the file (damaged, or
// locked for longer).
std::vector<NetworkPolicy> read_policies_read_only(const std::filesystem::path& file,
                                                   const BareLockWaits& lock_waits = {});

// The same, from the database file alone as its last copy of the write-ahead log left it
// (SqliteConnectionOptions::file_alone): nothing is waited for, a long log another connection
// reads into its index included, and what the log holds since is not seen.
std::vector<NetworkPolicy> read_policies_from_file_alone(const std::filesystem::path& file);

}  // namespace vantrel
