// The report of a salvage of a damaged history database: what became of the rows it held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

// How a salvage went: kept in the new history with its rounds, told to the agent's readers
// and the agent log once it ended, and shown by a desktop. A plain value; any thread may
// copy it.
struct SalvageReport {
    std::filesystem::path backup;           // where the damaged file was kept
    std::uint64_t rows_carried = 0;         // into the new database
    std::uint64_t rows_left_out = 0;        // held by the damaged file and not carried
    std::uint64_t completed_utc_100ns = 0;  // when the salvage ended; 0 while it goes on
    // None of the damaged file's rows could be read (or counted): the counts say nothing of
    // what it held, every row of it stays in the kept file only, and `failure` says why.
    bool rows_unreadable = false;
    std::string failure = {};  // why the rows left out were not carried; empty when all were
    // The damaged file's schema version when it was older than this build's: its rows were
    // migrated before they were carried over.
    std::optional<int> migrated_from_schema_version = {};

    bool ended() const noexcept { return completed_utc_100ns != 0; }

    friend bool operator==(const SalvageReport&, const SalvageReport&) = default;
};

// The agent log's line on it, naming the kept file, any migration, and the rows carried over
// and left out with why some were not, or that none could be read and why.
std::string salvage_log_line(const SalvageReport& report);

}  // namespace vantrel
