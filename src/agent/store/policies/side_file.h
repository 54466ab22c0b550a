// A small file beside the history database that must survive a stop, a kill or a power loss
// whole: written in full beside its name and renamed over it once on the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vantrel {

// The file named by the database's name followed by a suffix of its own (".policies",
// ".salvage"). Written whole or not at all, and on the disk before `write` returns; read whole.
// The agent may run as LocalSystem on the user's folders: every operation holds the folders open,
// refuses links among them and at the file, and never follows one. Holds no file open between
// calls; its owner serialises them.
class SideFile {
public:
    SideFile(const std::filesystem::path& database, const wchar_t* suffix);

    const std::filesystem::path& path() const noexcept { return path_; }

    // A folder, not a file, lies at the file's name: nothing of ours.
    class NotAFile : public std::runtime_error {
    public:
        NotAFile() : std::runtime_error("A folder lies where the file belongs") {}
    };

    // The whole content; none when there is no file (or no folder yet). A file larger than
    // `max_bytes` reads as its first bytes past that size, which no decode accepts. Throws
    // std::system_error naming the file when it cannot be read for a reason that may pass
    // (another program holds it), NotAFile, and std::runtime_error "Database path contains a
    // junction or symbolic link".
    std::optional<std::string> read(std::uint64_t max_bytes) const;
    // Replaces the file with one that holds `content`. Throws std::system_error naming the file,
    // or std::runtime_error for a link, leaving the file as it was.
    void write(std::string_view content) const;
    // Deletes the file; the reason when it could not be deleted (another program holds it).
    std::error_code remove() const noexcept;
    // Moves what lies at the file's name out of the way, a file no decode accepts or a folder (see
    // `move_aside`); false when it stays.
    bool set_aside() const noexcept;
    // Keeps a copy of the file as `set_aside` names it, the file staying in place; false when no
    // copy could be made.
    bool copy_aside() const noexcept;

private:
    std::filesystem::path path_;
    std::filesystem::path staging_;  // the next file, written whole before it takes the name
    std::filesystem::path aside_;    // where an unreadable file goes
};

}  // namespace vantrel
