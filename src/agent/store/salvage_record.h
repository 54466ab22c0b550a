// The record beside the history that says which damaged file a salvage under way takes, and
// keeps the network policies that file held, from before the file is moved aside until the new
// history holds every row the salvage could carry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/policy_model/network_policy.h"
#include "agent/store/side_file.h"

namespace vantrel {

// A salvage as its record keeps it.
struct RecordedSalvage {
    std::filesystem::path damaged_file;  // beside the database: its name, ".corrupt-" and the FILETIME
    // As the damaged file held them, enabled or not; none until SQLite could read them (the
    // damaged file is in place until they are known).
    std::optional<std::vector<NetworkPolicy>> policies;

    friend bool operator==(const RecordedSalvage&, const RecordedSalvage&) = default;
};

// Whether `file` is a name a salvage of `database` gives its damaged file ("<name>.corrupt-" and
// decimal digits), in the database's folder. A salvage moves, reads and renames only such a file.
bool is_damaged_file_name(const std::filesystem::path& database, const std::filesystem::path& file);

// The file's text for `salvage`, and back. The damaged file is kept by its name alone; decoding
// gives it in the folder of `database`, and throws std::runtime_error for a text that is no such
// record, or names another file than a damaged file of `database`. Policies it refuses are said
// in `refusals` (see `read_kept_policies`).
std::string encode_recorded_salvage(const RecordedSalvage& salvage);
RecordedSalvage decode_recorded_salvage(std::string_view text, const std::filesystem::path& database,
                                        std::vector<std::string>& refusals);

// The record beside the history database: its name followed by ".salvage", a `SideFile`. Written
// as the check finds the database damaged, before anything of its salvage is done, and again
// once the policies are known if they were not then; deleted once the salvage has ended (its
// report in the new history says so). Used on the thread
// of one store's open, or by the agent's start before its storage thread runs.
class SalvageRecord {
public:
    explicit SalvageRecord(const std::filesystem::path& database);

    const std::filesystem::path& path() const noexcept { return file_.path(); }

    // The salvage recorded; none when there is none. A file that is no record (damaged, or
    // written by something else) is moved aside to its name followed by ".unreadable", said in the
    // agent log, and reads as none; policies it refuses are said there too. Throws
    // std::system_error when the file cannot be read for a reason that may pass (another program
    // holds it).
    std::optional<RecordedSalvage> read() const;
    // Replaces the file with one that keeps `salvage`, on the disk before it returns, but for the
    // policies `read` would refuse (rows planted by hand), which the carry-over takes as the rows
    // they are. Throws std::system_error, or std::runtime_error for a link.
    void write(const RecordedSalvage& salvage) const;
    // Deletes the file; the reason when it could not be deleted (another program holds it).
    std::error_code remove() const noexcept { return file_.remove(); }

private:
    std::filesystem::path database_;
    SideFile file_;
};

}  // namespace vantrel
