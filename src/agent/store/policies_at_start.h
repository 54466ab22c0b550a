// The network policies of the history as an agent's start finds them, read without writing
// into any file, also while the salvage of a damaged history is under way.
#pragma once

#include <filesystem>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/sqlite/lock_wait.h"

namespace vantrel {

// Every policy of the history at `database`, enabled or not, read without writing into any file
// and without a lease of the agent's history access, so that the agent enforces them before its
// storage thread has checked, upgraded or salvaged the file: while a salvage is under way, as its
// record keeps them (whatever became of the copy of the damaged file's rows: damaged, gone, held
// by another program, being read out again); for a salvage without a record, from the damaged
// file its report names, wherever it is then; otherwise from the database, through read-only
// connections of its own (`read_policies_read_only`). None when there is no database yet. Must
// not run while the storage thread may move the file. Throws the failure of the file read when it
// cannot be read; their rows then come from the new file once the salvage has carried what can be
// read of them. Holds the folders open and refuses links among them and at the files, as a store
// does ("Database path contains a junction or symbolic link"). Each read of the history waits for
// another connection's lock as `lock_waits` say (by default not at all).
std::vector<NetworkPolicy> read_policies_at_start(const std::filesystem::path& database,
                                                  const BareLockWaits& lock_waits = {});

}  // namespace vantrel
