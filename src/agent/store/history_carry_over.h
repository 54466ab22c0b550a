// The rows a damaged history database still held, carried from the copy its read-out made
// into the new database that takes its place, and the salvage's report kept with the new
// history until a desktop has shown it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/history_recovery.h"
#include "agent/store/salvage_report.h"
#include "agent/store/sqlite/lock_wait.h"

namespace vantrel {

class HistoryStore;

// Carries the rows of `copy` (what the read-out of the damaged file kept, with its `plan`)
// into `store`, the new database open as a writer, a round of rows per transaction, and
// returns how it went once every row is carried or none more can be. The salvage keeps its
// progress in `store` with each round, so that after a stop or a crash the next call goes on
// after the last round committed, and a call for a salvage that ended returns its report
// again. The indexes of the tables carried into, but the unique ones, are dropped until the
// salvage ends and built again then. Carried are the columns both have, each row unless it breaks a constraint of this
// build's schema, the user's settings over the new file's defaults, and no rows of the
// rollups (marked out of date, to be summed again) or of any salvage. A row is carried only
// with the rows it names by id (its application, process instance and so on), since ids are
// handed out again after the highest one: a row whose application or process instance or
// endpoint was lost is left out, and a lost description, which a session may go without, is
// forgotten. A copy of an earlier schema version is migrated first, as opening it would;
// counts are in this build's schema. A copy of a newer or unknown version carries nothing,
// and a copy whose rows cannot even be counted counts as unreadable. Damage met in the copy
// (counting it or carrying its rows) costs no row the damaged file still holds: the file is read
// out again into a new copy (`read_out_again`, given why, gives its plan), and the rounds go on
// after the last one committed; damage met again ends the salvage. A failure
// that can pass (`means_passing_failure`) or a stop (StoreWorkStopped) leaves the salvage under
// way and is passed on; any other ends the salvage with the rows carried so far and says why.
// The end also gives the history each of `recorded_policies` (what the salvage's record kept of
// the damaged file's policies) that it lacks, whatever the copy held of them. Each change the
// carry-over makes is told to the store's salvage steps.
using ReadOutAgain = std::function<SalvagePlan(const std::string& copy_failure)>;
SalvageReport carry_over_rows(HistoryStore& store, const std::filesystem::path& copy, const SalvagePlan& plan,
                              const std::vector<NetworkPolicy>& recorded_policies, const ReadOutAgain& read_out_again);

// Whether `table` holds a salvage's own state (its plan, progress, report or indexes set
// aside), which a later
// salvage of the same file never carries over.
bool is_salvage_table(std::string_view table) noexcept;

// The report of the latest salvage the history at `database` keeps, ended or under way, read
// through a connection of its own that leaves the file as it found it (it may be a damaged
// file, which keeps none that can be read). None when there is no such file or report.
// Throws StoreError when the file cannot be read for a reason that can pass; another
// connection's lock is waited for as `lock_waits` say (by default not at all).
std::optional<SalvageReport> latest_kept_salvage(const std::filesystem::path& database,
                                                 const BareLockWaits& lock_waits = {});

// The latest salvage the database holds the report of that no desktop has shown yet.
std::optional<SalvageReport> unshown_salvage(HistoryStore& store);

// Marks the salvage that ended at `completed_utc_100ns` as shown to a desktop.
void mark_salvage_shown(HistoryStore& store, std::uint64_t completed_utc_100ns);

}  // namespace vantrel
