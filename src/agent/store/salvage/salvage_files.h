// The files a salvage of a damaged history keeps beside it, and their names: made and
// recognised here alone.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

namespace vantrel {

// The names of the files of a salvage of the history at `database`. A plain value; any thread
// may use it.
class SalvageFiles {
public:
    explicit SalvageFiles(std::filesystem::path database) : database_(std::move(database)) {}

    const std::filesystem::path& database() const noexcept { return database_; }
    // What SQLite could read of the damaged file, until the new history took it: the database's
    // name followed by ".recovered", with the files SQLite keeps beside it.
    std::filesystem::path copy() const;
    // A name for a file found damaged now: the database's name, ".corrupt-" and the current
    // FILETIME in decimal, in the database's folder.
    std::filesystem::path new_damaged_file() const;
    // The damaged file `name` names (a file name alone, or a path in the database's folder) when
    // it is a name a salvage of this database gives; none otherwise. A salvage moves, reads and
    // renames only such a file.
    std::optional<std::filesystem::path> damaged_file(const std::filesystem::path& name) const;

    // Whether two of the names a salvage keeps of its damaged file (its record's, its copy's
    // plan's, its report's) name the same file: each is kept by its name in the database's folder.
    static bool same_damaged_file(const std::filesystem::path& one, const std::filesystem::path& other);

private:
    std::filesystem::path database_;
};

}  // namespace vantrel
