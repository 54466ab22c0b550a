// The network policies of the history as an agent's start finds them.
#include "agent/store/policies_at_start.h"

#include <optional>
#include <stdexcept>
#include <system_error>

#include "agent/identity/pinned_folder_chain.h"
#include "agent/store/database_location.h"
#include "agent/store/history_carry_over.h"
#include "agent/store/history_recovery.h"
#include "agent/store/network_policy_store.h"
#include "agent/store/salvage_report.h"
#include "agent/store/store_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A file that cannot be told apart from a missing one counts as there: reading it says why.
bool may_exist(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error) || error;
}

// The damaged file of the salvage under way, as the new history and the copy keep it: the
// new history's report once it has one, which outlasts a copy lost after the rename.
std::optional<fs::path> salvaged_file(const std::optional<SalvageReport>& kept,
                                      const std::optional<SalvagePlan>& plan) {
    if (kept && !kept->ended()) {
        return kept->backup;
    }
    if (plan && !(kept && kept->ended() && kept->backup == plan->backup)) {
        return plan->backup;
    }
    return std::nullopt;
}

// The files that hold the policies, the fullest first.
std::vector<fs::path> policy_sources(const fs::path& database) {
    const fs::path copy = salvage_copy_path(database);
    std::optional<SalvagePlan> plan;
    try {
        plan = read_salvage_plan(copy);
    } catch (const StoreError&) {
        // A damaged or busy copy: the damaged file holds the same rows.
    }
    const std::optional<fs::path> damaged = salvaged_file(latest_kept_salvage(database), plan);
    if (!damaged) {
        return {database};  // no salvage, or a copy left by a read-out that stopped or a salvage that ended
    }
    std::vector<fs::path> sources;
    if (plan && plan->backup == *damaged && !plan->rows_unreadable) {
        sources.push_back(copy);
    }
    // The damaged file moves aside only once the copy holds the plan: until then it is in place.
    sources.push_back(may_exist(*damaged) ? *damaged : database);
    return sources;
}

}  // namespace

std::vector<NetworkPolicy> read_policies_at_start(const fs::path& database) {
    // As a store does: the agent may run as LocalSystem on folders the user can change.
    const std::optional<PinnedFolderChain> pinned =
        PinnedFolderChain::pin(folders_to_pin(fs::absolute(database).parent_path()), false);
    if (!pinned) {
        if (may_exist(database.parent_path())) {
            throw std::runtime_error("Database path contains a junction or symbolic link");
        }
        return {};  // no history yet
    }
    std::optional<StoreError> failure;
    for (const fs::path& source : policy_sources(database)) {
        if (!may_exist(source)) {
            continue;
        }
        if (has_link_below_local_app_data(source) || leads_elsewhere(source)) {
            throw std::runtime_error("Database path contains a junction or symbolic link");
        }
        try {
            return read_policies_read_only(source);
        } catch (const StoreError& error) {
            failure = error;
        }
    }
    if (failure) {
        throw *failure;
    }
    return {};
}

}  // namespace vantrel
