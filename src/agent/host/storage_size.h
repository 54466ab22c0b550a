// How much disk the history takes: the database with its journal files, and folders of
// icon files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vantrel {

inline constexpr std::size_t directory_size_entry_limit = 10000;

// The sizes of the database file and of its "-wal" and "-shm" files; a file that is
// missing or cannot be read counts 0. Saturates at the largest u64.
std::uint64_t database_size(const std::filesystem::path& database_path);

// The sizes of the regular files within `folder` and its subfolders, visiting at most
// `directory_size_entry_limit` entries (folders count) and following no links or
// junctions; entries denied to us are skipped. A folder that cannot be opened yields 0
// and an error during the walk ends it with the sum so far. Saturates at the largest u64.
std::uint64_t directory_size(const std::filesystem::path& folder);

// Unix seconds of a UTC instant in 100 ns units since 1601: 0 for instants not after
// 1970, rounded up to the next whole second when `ceiling` is set.
std::uint64_t unix_seconds(std::uint64_t utc_100ns, bool ceiling) noexcept;

}  // namespace vantrel
