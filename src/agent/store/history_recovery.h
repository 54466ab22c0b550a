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

// What a writer's open did with a damaged database it found.
struct SetAsideDatabase {
    std::filesystem::path backup;         // where the damaged file went
    std::uint64_t rows_carried_over = 0;  // into the new database
    std::uint64_t rows_left_out = 0;      // rows the damaged file still held that could not be carried
    std::string failure;                  // why nothing was carried over; empty when rows were
    // The damaged file's rows could not be read at all, or not counted: the counts then say
    // nothing of what it held, and `failure` says why.
    bool rows_unreadable = false;

    // The damaged file's schema version when it was older than this build's: its rows were
    // migrated before they were carried over.
    std::optional<int> migrated_from_schema_version;
};

// Carries the rows of `copy` (what `recover_readable_rows` read) into `store`, a new
// database open as a writer, and notes in `set_aside` how many rows were carried over and
// how many the copy held that were not, or why nothing was. A copy of an earlier schema
// version is migrated first, as opening it would; one of a newer or unknown version is not
// carried over. In one transaction: the columns both have, each row unless it breaks a
// constraint of this build's schema, the user's settings over the new file's defaults, and
// no rows of the rollups, which are marked out of date to be summed again. A row is carried
// only with the rows it names by id (its application, process instance and so on), since
// ids are handed out again after the highest one: a row whose application or process
// instance or endpoint was lost is left out, and a lost description, which a session may
// go without, is forgotten. Counts are in this build's schema, after any migration. Nothing
// is carried over, and `store` stays as it was, when the copy cannot be read or migrated
// or the result fails SQLite's integrity check; when the copy's rows cannot even be counted,
// they are marked unreadable.
void carry_over_rows(HistoryStore& store, const std::filesystem::path& copy, SetAsideDatabase& set_aside);

// The agent log's line on it, naming the set-aside file, any migration, and the rows carried
// over and left out, or why none were carried over, or that none could be read and why.
std::string set_aside_log_line(const SetAsideDatabase& set_aside);

}  // namespace vantrel
