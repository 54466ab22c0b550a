// Turns executables' icons into 256-pixel PNG files in a cache folder of the user's
// profile and remembers which file belongs to which executable version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel {

// Draws one executable's icon as PNG file content; tests count and script the drawing.
using IconRenderer = std::function<std::optional<std::vector<std::uint8_t>>(const std::filesystem::path& executable)>;

// The cache file name of an executable version: 16 hexadecimal digits of the program's
// hash over the cache key's UTF-16 units, the size and the last-write time, then "-256-v3.png".
std::wstring icon_file_name(std::wstring_view key, std::uint64_t file_size, std::int64_t last_write_time);

// Keeps at most `capacity` executables in memory (the least recently used goes first)
// and at most the 2048 newest PNG files in its folder. Files already in the folder are
// reused without drawing, also after a restart.
//
// The folder lies in the user's profile while the agent may run as LocalSystem: the
// cache never writes, replaces or deletes through a link. When the folder, or a folder
// between the local application-data folder and it, is a junction, symbolic link or
// other reparse point, it gives no icon and leaves the folder alone.
//
// Owned by a descriptor catalogue and called from its icon worker; any thread may call
// it. The mutex guards the map and the counter and is never held while a file is
// touched; the file work of all caches of the process is serialised, since the live
// agent's two catalogues share one folder.
class FileIconCache {
public:
    static constexpr std::size_t kept_files = 2048;

    // "LOCALAPPDATA" followed by "Vantrel\Cache\Icons". Throws std::runtime_error
    // "LOCALAPPDATA is unavailable" when the variable is missing or empty.
    static std::filesystem::path default_directory();

    // Trims the folder once. Throws std::invalid_argument "Invalid file icon cache
    // configuration" for an empty directory or a capacity of 0.
    FileIconCache(std::filesystem::path directory, std::uint64_t capacity, IconRenderer renderer = default_renderer());

    // The PNG file of the executable's icon, drawn when the folder has none yet. Absent
    // when the executable cannot be examined (not remembered), when no icon could be
    // made (remembered until the executable changes) or when the folder chain holds a
    // link. Throws std::filesystem::filesystem_error when the folder cannot be checked
    // ("exists") or created ("create_directories").
    std::optional<std::filesystem::path> get(std::wstring_view executable);

    // Deletes all but the 2048 newest ".png" files of the folder (not recursively).
    void trim();

private:
    struct Entry {
        std::uint64_t file_size = 0;
        std::int64_t last_write_time = 0;  // 100 ns since 1601-01-01 UTC
        std::optional<std::filesystem::path> icon_path;
        std::uint64_t last_use = 0;  // use stamp: unique and increasing
    };

    // What the folder gave for one executable version; `remember` is false when the
    // folder was refused and the next call should look again.
    struct FolderAnswer {
        std::optional<std::filesystem::path> icon_path;
        bool remember = true;
    };

    static IconRenderer default_renderer();
    FolderAnswer find_or_draw(std::wstring_view executable, const std::filesystem::path& final_path);
    // Draws the executable's icon into `destination`, a file that must not exist yet,
    // creating its folder first. Absent when no icon could be drawn or written. Private:
    // only find_or_draw has checked the folder chain for links.
    std::optional<std::filesystem::path> extract(const std::filesystem::path& executable,
                                                 const std::filesystem::path& destination);
    void trim_pinned();

    const std::filesystem::path directory_;
    const std::uint64_t capacity_;
    const IconRenderer renderer_;
    const std::vector<std::filesystem::path> guarded_chain_;  // folders that must be no link, outermost first

    std::mutex mutex_;
    std::unordered_map<std::wstring, Entry> entries_;
    std::uint64_t use_counter_ = 0;
};

}  // namespace vantrel
