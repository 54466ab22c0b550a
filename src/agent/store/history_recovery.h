// What a damaged history database still holds, carried over into the new one that takes
// its place: read with SQLite's recovery extension into a copy beside it, then copied
// into the new database's own tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace vantrel {

class HistoryStore;

// Reads every row SQLite can still read of the damaged database open on `damaged` into a
// new database file `copy`, replacing any file there: the recovery extension follows the
// pages of each table from its root and skips the pages it cannot read, so a file cut
// short, or with pages overwritten, gives what its readable pages hold. Only reads
// `damaged`. Throws StoreError when the recovery fails; whatever it left at `copy` is the
// caller's to remove.
void recover_readable_rows(sqlite3* damaged, const std::filesystem::path& copy);

// Copies the rows of the tables of `copy` into the tables of the same names of `store`, a
// new database open as a writer, in one transaction: the columns both have, each row
// unless it breaks a constraint of this build's schema (then it is left out), and no rows
// of the rollups, which are marked out of date to be summed again. Rows whose parent row
// was lost are dropped, so every foreign key holds. Returns the rows carried over. Throws,
// with `store` as it was, when `copy` cannot be read or the result fails SQLite's
// integrity check.
std::uint64_t carry_over_rows(HistoryStore& store, const std::filesystem::path& copy);

// What a writer's open did with a damaged database it found.
struct SetAsideDatabase {
    std::filesystem::path backup;         // where the damaged file went
    std::uint64_t rows_carried_over = 0;  // into the new database
    std::uint64_t rows_left_out = 0;      // rows the damaged file still held that could not be carried
    std::string failure;                  // why nothing was carried over; empty when rows were
};

// The agent log's line on it, naming the set-aside file and the rows carried over, or why
// none were.
std::string set_aside_log_line(const SetAsideDatabase& set_aside);

}  // namespace vantrel
