// Synthetic histories of a busy desktop for the store's benchmarks, and the statements of
// one history request as the query service runs them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "agent/store/rows/history_queries.h"

namespace vantrel::testing {

inline constexpr std::int64_t end_unix = 1718000000;  // 2024-06-10, where every synthetic history ends
inline constexpr std::int64_t unix_epoch = 116444736000000000;
inline constexpr std::int64_t end_utc = end_unix * 10000000 + unix_epoch;
inline constexpr std::int64_t hour_utc = 36000000000;
inline constexpr std::int64_t day_utc = 24 * hour_utc;

// One synthetic history: `days` days up to end_unix.
struct Shape {
    std::int64_t days;

    std::int64_t months_scaled(std::int64_t per_month) const { return per_month * days / 30; }
    std::int64_t start_unix() const { return end_unix - days * 86400; }
    std::int64_t start_utc() const { return start_unix() * 10000000 + unix_epoch; }
};

// "vantrel.db" in `folder`, holding the history of `shape`: built there (once; it says so on
// standard output) unless a complete one of the generator's current generation is there.
// 30 days hold about 1.35 million flows and 0.8 GB; longer spans as much again per month.
// The rollups are summed and the whole log is in the file.
std::filesystem::path prepared_database(const std::filesystem::path& folder, const Shape& shape);

std::string busiest_application();  // a fifth of the rows
std::string quiet_application();

// Seconds since 1970 of a UTC instant in 100 ns units, rounded down or, with `ceiling`, up.
std::uint64_t unix_second_of(std::int64_t utc, bool ceiling = false);

// A history page asked for the application `key` from `from` to `to` (100 ns since 1601).
struct HistoryCase {
    std::string key;
    std::int64_t from;
    std::int64_t to;
};

// Runs each statement of one history answer through `run`, in the query service's order,
// with the desktop's trend buckets of 15 minutes, each under its name.
using StatementRunner = std::function<void(const char* name, const std::function<void()>& statement)>;
void run_history_statements(HistoryQueries& queries, const HistoryCase& request, const StatementRunner& run);

}  // namespace vantrel::testing
