// Which file holds a history's rows now: the one answer that the writer's open and the agent's
// start-up read of the policies both go by while a salvage of a damaged file is under way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent/store/history_recovery.h"

namespace vantrel {

// A salvage of the history that is under way: its damaged file was read out (or is to be read
// out again), and its rows are not all carried into the new file at the history's place yet.
struct SalvageUnderWay {
    std::filesystem::path damaged_file;  // moved aside to here, or about to be
    // The plan the copy beside the history keeps while the copy holds what the read-out kept of
    // the damaged file; none when the copy was lost or damaged and the damaged file is to be read
    // out again.
    std::optional<SalvagePlan> plan;
    std::string copy_failure;  // why the copy's plan could not be read, when the copy is damaged
};

// How a copy whose plan cannot be read for a reason that may pass (another program holds it)
// counts.
enum class CopyReading {
    strict,   // that failure is thrown: the copy may keep a plan a later read finds
    lenient,  // as a copy that does not serve: what the new history keeps says the rest
};

// The salvage under way of the history at `database`, or none: then the database holds the rows,
// and a copy beside it is what a read-out that stopped or failed left, or the copy of a salvage
// that ended. Once the damaged file was moved aside the new history keeps the salvage's report
// from its first round on, and that, not the copy, says whether the salvage goes on. A copy
// damaged before that report was kept leaves the newest damaged file beside the database that no
// history beside it reports carried (the database, and each damaged file, which was a history
// before); none while the database itself reads as damaged, as the damage is then still in place.
// Throws StoreError when a file it must read cannot be read for a reason that may pass (see
// `reading` for the copy).
std::optional<SalvageUnderWay> find_salvage_under_way(const std::filesystem::path& database, CopyReading reading);

}  // namespace vantrel
