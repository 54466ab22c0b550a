// The filter settings of a page window applied to records.
#include "Vantrel.App/view_filters.h"

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/local_time.h"

namespace vantrel::ui {

bool passes_time_range(std::uint64_t instant, int range, const std::optional<CustomRange>& custom,
                       std::uint64_t now) noexcept {
    if (instant == 0 || range == static_cast<int>(TimeRange::all)) {
        return range == static_cast<int>(TimeRange::all);
    }
    if (range == static_cast<int>(TimeRange::custom)) {
        return custom && custom->from <= instant && instant <= custom->to;
    }
    return instant >= range_cutoff(static_cast<TimeRange>(range), now);
}

std::optional<CustomRange> parse_custom_range(std::wstring_view from_text, std::wstring_view to_text) {
    constexpr std::uint64_t minute = 60 * units_per_second;
    CustomRange range;
    std::uint64_t last_minute = 0;
    if (!parse_local_time(from_text, range.from) || !parse_local_time(to_text, last_minute) ||
        last_minute < range.from) {
        return std::nullopt;
    }
    range.to = last_minute + (minute - 1);  // a read minute lies below 10000 AD: no overflow
    return range;
}

bool ApplicationFilter::keeps(const client::ApplicationSummary& summary, std::uint64_t now) const noexcept {
    if (!passes_time_range(summary.last_observed_utc100ns, last_activity_range, last_activity_custom, now) ||
        !passes_time_range(summary.first_observed_utc100ns, first_seen_range, first_seen_custom, now)) {
        return false;
    }
    switch (static_cast<ActivityFilter>(activity)) {
    case ActivityFilter::foreground: return summary.foreground_state == 1;
    case ActivityFilter::background: return summary.foreground_state == 2;
    case ActivityFilter::unknown: return summary.foreground_state == 0;
    case ActivityFilter::all: break;
    }
    return true;
}

bool passes_history_status(const client::HistoryFlowRecord& flow, int status) noexcept {
    switch (static_cast<StatusFilter>(status)) {
    case StatusFilter::active: return !flow.endedUtc100ns.has_value();
    case StatusFilter::ended: return flow.endedUtc100ns.has_value();
    case StatusFilter::all: break;
    }
    return true;
}

}  // namespace vantrel::ui
