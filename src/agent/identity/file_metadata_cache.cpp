#include "agent/identity/file_metadata_cache.h"

#include <stdexcept>

#include "agent/identity/application_key.h"
#include "agent/identity/file_stamp.h"
#include "agent/identity/least_recently_used.h"

namespace vantrel {

FileMetadataCache::FileMetadataCache(std::uint64_t capacity, FileMetadataReader reader)
    : capacity_(capacity), reader_(std::move(reader)) {
    if (capacity_ == 0) {
        throw std::invalid_argument("File metadata cache capacity must be positive");
    }
}

FileMetadataReader FileMetadataCache::default_reader() {
    return [](std::wstring_view path) { return read_version_strings(path); };
}

FileMetadata FileMetadataCache::get(std::wstring_view path) {
    const FileStamp stamp = read_file_stamp(path);
    const std::wstring key = normalize_key_path(path);
    {
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found != entries_.end() && stamp.size && stamp.last_write_time && found->second.file_size == *stamp.size &&
            found->second.last_write_time == *stamp.last_write_time) {
            found->second.last_use = ++use_counter_;
            return found->second.metadata;
        }
    }

    FileMetadata metadata = reader_(path);

    const std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_ && !entries_.contains(key)) {
        erase_least_recently_used(entries_);
    }
    Entry& entry = entries_[key];
    entry.file_size = stamp.size.value_or(0);
    entry.last_write_time = stamp.last_write_time.value_or(0);
    entry.metadata = std::move(metadata);
    entry.last_use = ++use_counter_;
    return entry.metadata;
}

}  // namespace vantrel
