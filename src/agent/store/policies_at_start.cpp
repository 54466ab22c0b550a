// The network policies of the history as an agent's start finds them.
#include "agent/store/policies_at_start.h"

#include <optional>
#include <stdexcept>
#include <system_error>

#include "agent/identity/pinned_folder_chain.h"
#include "agent/store/network_policy_store.h"
#include "agent/store/salvage_under_way.h"
#include "agent/store/sqlite/database_location.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A file that cannot be told apart from a missing one counts as there: reading it says why.
bool may_exist(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error) || error;
}

// The file that holds the policies, when its salvage's record does not keep them.
fs::path policy_source(const fs::path& database, const SalvageUnderWay* salvage) {
    // The damaged file moves aside only once the record was written: until then it is in place.
    return salvage != nullptr && may_exist(salvage->damaged_file) ? salvage->damaged_file : database;
}

}  // namespace

std::vector<NetworkPolicy> read_policies_at_start(const fs::path& database, const BareLockWaits& lock_waits) {
    // As a store does: the agent may run as LocalSystem on folders the user can change.
    const std::optional<PinnedFolderChain> pinned =
        PinnedFolderChain::pin(folders_to_pin(fs::absolute(database).parent_path()), false);
    if (!pinned) {
        if (may_exist(database.parent_path())) {
            throw std::runtime_error("Database path contains a junction or symbolic link");
        }
        return {};  // no history yet
    }
    // A record another program holds is passed over, as the writer's open waits for it: the
    // damaged file the new history's report names then holds them, else the history itself.
    const std::optional<SalvageUnderWay> salvage = find_salvage_under_way(database, RecordReading::lenient, lock_waits);
    if (salvage && salvage->policies) {
        return *salvage->policies;
    }
    const fs::path source = policy_source(database, salvage ? &*salvage : nullptr);
    if (!may_exist(source)) {
        return {};
    }
    if (has_link_below_local_app_data(source) || leads_elsewhere(source)) {
        throw std::runtime_error("Database path contains a junction or symbolic link");
    }
    return read_policies_read_only(source, lock_waits);
}

}  // namespace vantrel
