// The rows a damaged history database still held, carried from the copy its read-out made into
// the new database that takes its place, a round at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent/store/salvage/salvage_read_out.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/salvage/salvage_steps.h"

namespace vantrel {

class HistoryConnection;

// Whether damage met in the copy is thrown, for the damaged file to be read out again into a new
// copy, or ends the salvage.
enum class CopyDamage { read_out_again, ends_the_salvage };

// How the salvage ends once no more rows of its copies can be carried.
struct CarryOutcome {
    std::string failure;           // why the rows left out were not carried; empty when all were
    bool rows_unreadable = false;  // none of the damaged file's rows could be read (or counted)
};

// The carry-over of the salvage of one damaged file into the new history, open as a writer of
// this build's schema on `history`, which outlives it. The salvage keeps its progress in the
// history with each round (see ReportRow), so that after a stop or a crash a later carry-over goes
// on after the last round committed. The indexes of the tables carried into, but the unique ones,
// are dropped until the salvage ends and built again then. Carried are the columns both have,
// each row unless it breaks a constraint of this build's schema, the user's settings over the new
// file's defaults, and no rows of the rollups (marked out of date, to be summed again) or of any
// salvage. A row is carried only with the rows it names by id (its application, process instance
// and so on), since ids are handed out again after the highest one: a row whose application or
// process instance or endpoint was lost is left out, and a lost description, which a session may
// go without, is forgotten. A copy of an earlier schema version is migrated first, as opening it
// would; counts are in this build's schema. A copy of a newer or unknown version carries nothing,
// and a copy whose rows cannot even be counted counts as unreadable. Each change it makes is told
// to `steps`. On the history's thread.
class CarryOver {
public:
    CarryOver(HistoryConnection& history, const std::filesystem::path& damaged_file, const SalvageStepTeller& steps);
    CarryOver(const CarryOver&) = delete;
    CarryOver& operator=(const CarryOver&) = delete;

    // Whether the history keeps this salvage's report as ended.
    bool ended() const noexcept { return report_ && report_->ended(); }
    // The report as the history keeps it; the carry-over must have begun it (`carry`) or found it.
    const SalvageReport& report() const { return report_.value().report(); }

    // Carries the rows of `copy`, read out as `plan` says, beginning the report when there is none
    // yet, and says how the salvage ends once every row is carried or none more can be. A failure
    // that can pass (`means_passing_failure`), a stop (StoreWorkStopped), and damage met in the
    // copy when `damage` says it is read out again are thrown, the salvage going on: a later
    // call with another copy of the same file goes on after the last round committed.
    CarryOutcome carry(const std::filesystem::path& copy, const SalvagePlan& plan, CopyDamage damage);

    // The end, once `carry` said how the salvage ends: first the indexes set aside are built
    // again, each in a transaction of its own (`restore_indexes`); then, in the caller's
    // transaction, the report says how it ended and the rollups are to be summed again with the
    // rows carried over (`end`).
    void restore_indexes();
    void end(const CarryOutcome& outcome);

private:
    void begin(const SalvageReport& start, std::optional<std::uint64_t> held);

    HistoryConnection& history_;
    const SalvageStepTeller& steps_;
    std::optional<ReportRow> report_;  // none until begun
};

}  // namespace vantrel
