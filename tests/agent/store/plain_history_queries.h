// The history queries as their plain statements, one SELECT each over the stored rows:
// the answers HistoryQueries has to give, whichever way it reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/store/rows/history_query_records.h"

namespace vantrel {

class HistoryStore;

namespace testing {

// Same parameters and records as HistoryQueries; limits are not checked.
class PlainHistoryQueries {
public:
    explicit PlainHistoryQueries(HistoryStore& store) noexcept : store_(store) {}

    std::vector<HistorySessionRow> sessions(std::string_view key, std::uint64_t from, std::uint64_t to,
                                            std::uint8_t filter, std::int64_t limit);
    ApplicationRangeSummary application_summary(std::string_view key, std::uint64_t from, std::uint64_t to,
                                                std::uint8_t filter);
    std::vector<HistoryFlowRow> flow_page(std::string_view key, std::uint64_t before, std::int64_t limit,
                                          std::int64_t before_id, std::uint64_t from, std::uint64_t to,
                                          std::uint8_t filter, const std::optional<Endpoint>& remote);
    std::vector<RecentActivityRow> recent_activity(std::uint64_t before, std::int64_t before_id, std::uint64_t from,
                                                   std::uint64_t to, std::uint8_t status, std::int64_t limit);
    std::vector<RemoteTargetRow> top_endpoints(std::string_view key, std::uint64_t from, std::uint64_t to,
                                               std::uint8_t filter, std::int64_t limit);
    TrafficTotals traffic_totals(std::string_view key, std::uint64_t from_second, std::uint64_t to_second,
                                 std::uint8_t filter);
    std::vector<TrafficTrendRow> traffic_trend(std::string_view key, std::uint64_t from_second, std::uint64_t to_second,
                                               std::int64_t bucket_seconds, std::uint8_t filter, std::int64_t limit);

private:
    HistoryStore& store_;
};

}  // namespace testing
}  // namespace vantrel
