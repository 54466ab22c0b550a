// The file side of stored application icons: reading an icon cache file safely, hashing
// it, and keeping one copy per content in "HistoryIcons".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

// Icon files larger than this are not stored.
inline constexpr std::uint64_t max_history_icon_bytes = 8388608;

// The bytes of an icon file, or nothing when it is missing, empty, larger than the cap,
// unreadable, or not a regular file of its own: the agent may run as LocalSystem on a
// folder the user controls, so a junction or symbolic link (at the file itself or below
// the local application-data folder) is never followed.
std::optional<std::vector<std::uint8_t>> read_icon_source(const std::filesystem::path& file);

// SHA-256 through CNG as 64 lower-case hexadecimal digits. Throws "Unable to open SHA-256
// provider" or "Unable to hash historical application icon".
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Makes `target` hold `bytes` unless it exists already, never replacing a file and never
// writing through a link. A file that exists is touched instead, so that an icon sweep
// on another connection leaves it alone until the row naming it is committed. False when
// no regular file can be kept at `target`.
bool keep_history_icon_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Sets the last-write time of an existing regular file (not a link) to now; false when
// there is no such file.
bool refresh_history_icon_file(const std::filesystem::path& target);

}  // namespace vantrel
