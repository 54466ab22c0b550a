// The identity of a file's content on disk as the caches see it: its size and last-write time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

// Either part is absent when it could not be read; a folder has no size.
struct FileStamp {
    std::optional<std::uint64_t> size;            // bytes
    std::optional<std::int64_t> last_write_time;  // 100 ns since 1601-01-01 UTC, as the file system reports it

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Reads the stamp of the file `path` names, following links to their target.
FileStamp read_file_stamp(std::wstring_view path);

}  // namespace vantrel
