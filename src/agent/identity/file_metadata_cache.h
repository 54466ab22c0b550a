// A bounded memory of file metadata keyed by the file's identity on disk, so that an
// unchanged executable is read only once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/identity/file_metadata.h"

namespace vantrel {

// Reads one file's metadata; tests count and script the reads.
using FileMetadataReader = std::function<FileMetadata(std::wstring_view path)>;

// Holds at most `capacity` records, keyed by the path's weakly canonical form with
// only "A" to "Z" lowered; a record is reused while the file's size and last-write
// time stay the same, and the least recently used goes first.
//
// Owned by a descriptor catalogue. Any thread may call it: one mutex guards the map
// and the counter and is never held while a file is read.
class FileMetadataCache {
public:
    // Throws std::invalid_argument "File metadata cache capacity must be positive".
    explicit FileMetadataCache(std::uint64_t capacity, FileMetadataReader reader = default_reader());

    // The cached record, or the file read afresh (by `path` exactly as passed) and remembered.
    FileMetadata get(std::wstring_view path);

private:
    struct Entry {
        std::uint64_t file_size = 0;
        std::int64_t last_write_time = 0;  // 100 ns since 1601-01-01 UTC
        FileMetadata metadata;
        std::uint64_t last_use = 0;  // use stamp: unique and increasing
    };

    static FileMetadataReader default_reader();

    const std::uint64_t capacity_;
    const FileMetadataReader reader_;

    std::mutex mutex_;
    std::unordered_map<std::wstring, Entry> entries_;
    std::uint64_t use_counter_ = 0;
};

}  // namespace vantrel
