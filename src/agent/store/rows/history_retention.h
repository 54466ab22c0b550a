// The retention, pruning and clearing of the closed history, with its arithmetic and the icon
// files its sweep may delete.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vantrel {

class HistoryConnection;
class WorkRound;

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

// The retention, pruning and clearing of the closed history on one connection, and the sweep of
// the icon files no row keeps any more (the history store's own operations: see HistoryStore).
// Lives for one call, on the connection's thread.
class HistoryRetention {
public:
    explicit HistoryRetention(HistoryConnection& history) noexcept : history_(history) {}

    std::uint32_t days();  // 0, 1, 7 or 30; throws "History retention setting is invalid"
    void set_days(std::uint32_t days);
    void apply(const WorkRound* round);
    void prune(std::uint64_t cutoff_utc_100ns, std::uint64_t cutoff_unix_seconds, const WorkRound* round);
    void clear(const WorkRound* round);
    void record_clear();

private:
    void finish_clear(const WorkRound* round);  // the clear under way, if any
    void sweep_icon_files();

    HistoryConnection& history_;
};

}  // namespace vantrel
