// What a page window's filter settings keep: the time ranges (the fixed spans and a typed
// custom range), the applications page's activity filter and the history page's status filter.
// Free of system calls except the custom range's reading of local times.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/application_summaries.h"
#include "client/query_records.h"

namespace vantrel::ui {

// The items of the activity combo, in its order.
enum class ActivityFilter : int { all = 0, foreground = 1, background = 2, unknown = 3 };
// The items of the status combos, in their order.
enum class StatusFilter : int { all = 0, active = 1, ended = 2 };

// An applied custom time range: both ends included, UTC instants (100 ns since 1601). A
// typed end names its whole minute: `to` is that minute's last 100 ns unit.
struct CustomRange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;

    friend bool operator==(const CustomRange&, const CustomRange&) = default;
};

// Whether an instant lies in the time range `range` (a TimeRange value) at `now`. An instant of
// 0 (the record has none) passes only "all"; "custom" passes nothing until a range is applied;
// an unknown range value passes everything.
bool passes_time_range(std::uint64_t instant, int range, const std::optional<CustomRange>& custom,
                       std::uint64_t now) noexcept;

// Both texts read as local "Y-M-D h:m" date-times, the range running from the start of the
// first minute to the end of the second; empty when either does not read or the end lies
// before the start (an end equal to the start is a range of that one minute).
std::optional<CustomRange> parse_custom_range(std::wstring_view from_text, std::wstring_view to_text);

// The applications page's filters over an application summary.
struct ApplicationFilter {
    int last_activity_range = 0;  // TimeRange of the first combo
    int first_seen_range = 0;     // TimeRange of the second combo
    int activity = 0;             // ActivityFilter; an unknown value keeps everything
    // Each combo's own custom range, applied while that combo was the one showing "custom".
    std::optional<CustomRange> last_activity_custom;
    std::optional<CustomRange> first_seen_custom;

    bool keeps(const client::ApplicationSummary& summary, std::uint64_t now) const noexcept;
};

// The history page's status filter, applied to the loaded rows: active flows have no end
// instant, ended flows have one; any other value keeps everything.
bool passes_history_status(const client::HistoryFlowRecord& flow, int status) noexcept;

}  // namespace vantrel::ui
