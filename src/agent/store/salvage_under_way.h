// Which file holds a history's rows now: the one answer that the writer's open and the agent's
// start-up read of the policies both go by while a salvage of a damaged file is under way.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/sqlite/lock_wait.h"

namespace vantrel {

// A salvage of the history that is under way: its damaged file was read out (or is to be read
// out again), and its rows are not all carried into the new file at the history's place yet.
struct SalvageUnderWay {
    std::filesystem::path damaged_file;  // moved aside to here, or about to be
    // The policies the damaged file held, as the salvage's record keeps them; none when the
    // record does not know them yet, or the salvage has none (an earlier build's, or its record
    // was lost): then the damaged file holds them, wherever it is.
    std::optional<std::vector<NetworkPolicy>> policies;
};

// How a record that cannot be read for a reason that may pass (another program holds it) counts.
enum class RecordReading {
    strict,   // that failure is thrown: the record may name a salvage a later read finds
    lenient,  // as no record: what the new history keeps says the rest
};

// The salvage under way of the history at `database`, or none: then the database holds the rows,
// and a copy or a record beside it is what a read-out that stopped or failed left, or what a
// salvage that ended did not delete. The salvage's record (`SalvageRecord`) names its damaged
// file from before that file moves aside; once the new history keeps the report of that file's
// salvage, the report says whether it ended. A salvage without a record goes on while the new
// history's latest report says it has not ended. Only a file these name is ever taken, and only
// in the database's folder: never a damaged file found beside it. Throws StoreError or
// std::system_error when a file it must read cannot be read for a reason that may pass (see
// `reading` for the record); its read of the history waits for another connection's lock as
// `lock_waits` say (by default not at all).
std::optional<SalvageUnderWay> find_salvage_under_way(const std::filesystem::path& database, RecordReading reading,
                                                      const BareLockWaits& lock_waits = {});

}  // namespace vantrel
