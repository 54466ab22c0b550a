// The network policies of the history as an agent's start finds them, read without writing
// into any file, also while the salvage of a damaged history is under way.
#pragma once

#include <filesystem>
#include <vector>

#include "agent/policy_model/network_policy.h"

namespace vantrel {

// Every policy of the history at `database`, enabled or not, read through read-only
// connections of its own (`read_policies_read_only`) that need no lease of the agent's history
// access and write into no file, so that the agent enforces them before its storage thread
// has checked, upgraded or salvaged the file: from the database; or, while a salvage of a
// damaged one is under way, from the copy of what its read-out kept, else from the damaged
// file itself, wherever it is then (the new file takes their rows only as the carry-over goes
// on). None when there is no database yet. Must not run while the storage thread may move the
// file. Throws the failure of the last file tried when none could be read; their rows then come
// from the new file once the salvage has carried what can be read of them. Holds the folders
// open and refuses links among them and at the files, as a store does ("Database path
// contains a junction or symbolic link").
std::vector<NetworkPolicy> read_policies_at_start(const std::filesystem::path& database);

}  // namespace vantrel
