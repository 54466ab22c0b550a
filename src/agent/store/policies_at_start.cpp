// The network policies of the history as an agent's start finds them.
#include "agent/store/policies_at_start.h"

#include <optional>
#include <stdexcept>
#include <system_error>

#include "agent/identity/pinned_folder_chain.h"
#include "agent/store/database_location.h"
#include "agent/store/history_recovery.h"
#include "agent/store/network_policy_store.h"
#include "agent/store/salvage_under_way.h"
#include "agent/store/store_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A file that cannot be told apart from a missing one counts as there: reading it says why.
bool may_exist(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error) || error;
}

// The files that hold the policies, the fullest first.
std::vector<fs::path> policy_sources(const fs::path& database) {
    // A copy another program holds, or one the salvage cannot read either, is passed over: the
    // damaged file holds the same rows.
    const std::optional<SalvageUnderWay> salvage = find_salvage_under_way(database, CopyReading::lenient);
    if (!salvage) {
        return {database};
    }
    std::vector<fs::path> sources;
    if (salvage->plan && !salvage->plan->rows_unreadable) {
        sources.push_back(salvage_copy_path(database));
    }
    // The damaged file moves aside only once the copy holds the plan: until then it is in place.
    sources.push_back(may_exist(salvage->damaged_file) ? salvage->damaged_file : database);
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
