// What a damaged history database still holds, read out into a copy beside it, and the plan
// the copy carries: which damaged file it holds the rows of, once its read-out is complete.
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
    std::filesystem::path damaged_file;  // where the damaged file goes, or went
    // The read-out failed as SQLite cannot read the file: the copy holds no rows, and
    // `failure` says why in SQLite's words.
    bool rows_unreadable = false;
    std::string failure = {};
    // The salvage's record as its file keeps it (the damaged file and the policies it held), so
    // that the copy keeps all that the record does; empty in a copy of an earlier build.
    std::string record = {};

    friend bool operator==(const SalvagePlan&, const SalvagePlan&) = default;
};

// Writes `plan` into `copy` (creating an empty copy when the read-out left none), durably:
// from then on the copy serves the salvage of the file the plan names. Throws StoreError, naming
// the copy, on failure.
void write_salvage_plan(const std::filesystem::path& copy, const SalvagePlan& plan);

// The plan `copy` holds; none when there is no copy, or only the part of one that a read-out
// stopped or failed in left (or one of an earlier build). Throws StoreError, naming the copy,
// when it cannot be read, for a reason that can pass or as SQLite finds it damaged
// (`means_damaged_file`).
std::optional<SalvagePlan> read_salvage_plan(const std::filesystem::path& copy);

}  // namespace vantrel
