// The report of a salvage of a damaged history database, what became of the rows it held: as a
// value, as the agent log tells it, and as the new history keeps it with the salvage's progress.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/store/sqlite/lock_wait.h"

namespace vantrel {

class HistoryConnection;
class StoreStatement;

// How a salvage went: kept in the new history with its rounds, told to the agent's readers
// and the agent log once it ended, and shown by a desktop. A plain value; any thread may
// copy it.
struct SalvageReport {
    std::filesystem::path backup;           // where the damaged file was kept
    std::uint64_t rows_carried = 0;         // into the new database
    std::uint64_t rows_left_out = 0;        // held by the damaged file and not carried
    std::uint64_t completed_utc_100ns = 0;  // when the salvage ended; 0 while it goes on
    // None of the damaged file's rows could be read (or counted): the counts say nothing of
    // what it held, every row of it stays in the damaged file only, and `failure` says why.
    bool rows_unreadable = false;
    std::string failure = {};  // why the rows left out were not carried; empty when all were
    // The damaged file's schema version when it was older than this build's: its rows were
    // migrated before they were carried over.
    std::optional<int> migrated_from_schema_version = {};

    bool ended() const noexcept { return completed_utc_100ns != 0; }

    friend bool operator==(const SalvageReport&, const SalvageReport&) = default;
};

// The agent log's line on it, naming the damaged file, any migration, and the rows carried over
// and left out with why some were not, or that none could be read and why.
std::string salvage_log_line(const SalvageReport& report);

// The salvage of one damaged file as the new history keeps it: its row of "salvage_report", and
// the last row id carried of each table in "salvage_progress", both changed in the transaction
// of the round they describe. Lives on the thread of the connection it writes through, which
// outlives it.
class ReportRow {
public:
    // The report of the salvage of `damaged_file`, when one was begun in this history.
    static std::optional<ReportRow> find(HistoryConnection& history, const std::filesystem::path& damaged_file);
    // A new report, of a salvage that begins, in the caller's transaction; `held` is how many
    // rows the copy holds (none: they could not be counted).
    static ReportRow begin(HistoryConnection& history, const SalvageReport& start, std::optional<std::uint64_t> held);

    bool ended() const noexcept { return report_.ended(); }
    const SalvageReport& report() const noexcept { return report_; }

    // The last row id carried of each table with row ids, and the tables done.
    std::map<std::string, std::int64_t> carried_up_to();
    // In the caller's transaction: `rows` more carried of `table`, up to `last_rowid`.
    void carried(const std::string& table, std::int64_t last_rowid, std::int64_t rows);
    // In the caller's transaction: the salvage ended now, with `failure` when it could not carry
    // every row; the progress goes with it.
    void end(const std::string& failure, bool rows_unreadable);

private:
    friend std::optional<SalvageReport> latest_report(const std::filesystem::path&, const BareLockWaits&);
    friend std::optional<SalvageReport> unshown_salvage(HistoryConnection&);

    ReportRow(HistoryConnection& history, std::int64_t id) : history_(&history), id_(id) {}

    // The report's columns from `first` on: rows carried and left out, unreadable, failure,
    // migration and end.
    static SalvageReport read_report(const StoreStatement& select, int first, const std::filesystem::path& backup);

    HistoryConnection* history_;  // not owned
    std::int64_t id_;
    std::optional<std::uint64_t> held_;  // none when the copy's rows could not be counted
    SalvageReport report_;
};

// The report of the latest salvage the history at `database` keeps, ended or under way, read
// through a connection of its own that leaves the file as it found it (it may be a damaged
// file, which keeps none that can be read). None when there is no such file or report.
// Throws StoreError when the file cannot be read for a reason that can pass; another
// connection's lock is waited for as `lock_waits` say (by default not at all).
std::optional<SalvageReport> latest_report(const std::filesystem::path& database, const BareLockWaits& lock_waits = {});

// The latest salvage the history holds the report of that no desktop has shown yet.
std::optional<SalvageReport> unshown_salvage(HistoryConnection& history);

// Marks the salvage that ended at `completed_utc_100ns` as shown to a desktop.
void mark_salvage_shown(HistoryConnection& history, std::uint64_t completed_utc_100ns);

// Whether `table` holds a salvage's own state (its plan, progress, report or indexes set
// aside), which a later salvage of the same file never carries over.
bool is_salvage_table(std::string_view table) noexcept;

}  // namespace vantrel
