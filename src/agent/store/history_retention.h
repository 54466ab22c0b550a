// The arithmetic of history retention and the names the icon sweep may delete.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vantrel {

// One instant in both reckonings of the history database.
struct RetentionCutoff {
    std::uint64_t utc_100ns = 0;     // 100 ns since 1601-01-01 UTC
    std::uint64_t unix_seconds = 0;  // traffic buckets; 0 at or before 1970
};

// Keeps the closed history of the last `days` days before `now_utc_100ns`: the cutoff is
// 0 when the span reaches back before 1601, and `now` itself for 0 days.
RetentionCutoff retention_cutoff(std::uint64_t days, std::uint64_t now_utc_100ns) noexcept;

// Files in "HistoryIcons" that the sweep may delete are named like stored icons: 64
// characters and exactly ".png" (case matters, so other files are never touched).
bool has_history_icon_file_name(const std::filesystem::path& file) noexcept;

// The sweep leaves alone a file created or written this recently: a persistence step on
// another connection may have copied it and not yet committed its "historical_icon" row.
inline constexpr std::uint64_t icon_sweep_grace_100ns = 10ULL * 60 * 10'000'000;

}  // namespace vantrel
