// What a damaged history database still holds, read out into a copy beside it, and the plan
// of its salvage that the copy carries, so that a stop or a crash at any moment of the salvage
// leaves what the next writer's open finishes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace vantrel {

class StopLook;

// Reads every row SQLite can still read of the damaged database open on `damaged` into a
// new database file `copy`, replacing any file there: the recovery extension follows the
// pages of each table from its root and skips the pages it cannot read, so a file cut
// short, or with pages overwritten, gives what its readable pages hold. Only reads
// `damaged`. Looks at `look` (none: never) between its steps and inside the statements of
// both connections; a stop fails it with SQLITE_INTERRUPT. Throws StoreError when the
// recovery fails; whatever it left at `copy` is the caller's to remove.
void recover_readable_rows(sqlite3* damaged, const std::filesystem::path& copy, const StopLook* look);

// What the salvage of a damaged database does, written into its copy once the read-out is
// complete and before the damaged file is moved aside.
struct SalvagePlan {
    std::filesystem::path backup;  // where the damaged file goes, or went
    // The read-out failed as SQLite cannot read the file: the copy holds no rows, and
    // `failure` says why in SQLite's words.
    bool rows_unreadable = false;
    std::string failure = {};

    friend bool operator==(const SalvagePlan&, const SalvagePlan&) = default;
};

// Writes `plan` into `copy` (creating an empty copy when the read-out left none), durably:
// from then on the salvage is the copy's to finish. Throws StoreError on failure.
void write_salvage_plan(const std::filesystem::path& copy, const SalvagePlan& plan);

// The plan `copy` holds; none when there is no copy, or only the part of one that a read-out
// stopped or failed in left. Throws StoreError when the copy cannot be read for a reason
// that can pass.
std::optional<SalvagePlan> read_salvage_plan(const std::filesystem::path& copy);

// What a writer's open did with a damaged database it found.
struct SetAsideDatabase {
    std::filesystem::path backup;         // where the damaged file went
    std::uint64_t rows_carried_over = 0;  // into the new database
    std::uint64_t rows_left_out = 0;      // rows the damaged file still held that could not be carried
    std::string failure;                  // why the rows left out were not carried; empty when all were
    // The damaged file's rows could not be read at all, or not counted: the counts then say
    // nothing of what it held, and `failure` says why.
    bool rows_unreadable = false;

    // The damaged file's schema version when it was older than this build's: its rows were
    // migrated before they were carried over.
    std::optional<int> migrated_from_schema_version;
    std::uint64_t completed_utc_100ns = 0;  // when the salvage ended; 0 while it goes on
};

// The agent log's line on it, naming the set-aside file, any migration, and the rows carried
// over and left out with why some were not, or that none could be read and why.
std::string set_aside_log_line(const SetAsideDatabase& set_aside);

}  // namespace vantrel
