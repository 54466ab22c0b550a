// The read-only questions clients ask about the stored history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/store/rows/history_query_records.h"
#include "agent/store/rows/history_rollups.h"

namespace vantrel {

class HistoryConnection;

// Answers each question with a few SELECT statements on a store's connection, bounded by
// its limit, reading the rollups (history_rollups.h) where they hold the rows asked about
// and give the same answer as the rows: while the writer's open sums them again, those of
// the flows as far as it has come. Holds the store, which it does not own and which must
// outlive it, and what the rollups held when first asked; used on the thread that owns
// the store, for one request. A caller whose answer takes several queries while a writer's
// open may sum the rollups asks them within one StoreReadTransaction, so that each reads
// the rollups as that first look found them.
//
// Shared conventions: application keys are UTF-8 and compared for equality; instants are
// 100 ns since 1601 UTC, bucket bounds Unix seconds, and a bound of 2^63 or more means
// 2^63 - 1; ranges include `from` and exclude `to`. The foreground filter is 1 for
// foreground traffic only, 2 for background traffic only, anything else for all of it.
// A limit outside its range throws std::invalid_argument "Storage query limit is
// outside the allowed range" before anything is read; SQLite failures throw StoreError,
// and no query returns part of its rows.
class HistoryQueries {
public:
    explicit HistoryQueries(HistoryConnection& store) noexcept : store_(&store) {}

    // How the last query was answered and why, in a few words, for diagnosis: which rows or
    // rollups it read, and for the queries that choose, what decided.
    const std::string& last_path() const noexcept { return last_path_; }

    // Sessions started within the range, newest first; limit 1 to 1000.
    std::vector<HistorySessionRow> sessions(std::string_view application_key, std::uint64_t from_utc_100ns,
                                            std::uint64_t to_utc_100ns, std::uint8_t foreground_filter,
                                            std::int64_t limit);

    // Flows started within the range, summed in the filter's counters.
    ApplicationRangeSummary application_summary(std::string_view application_key, std::uint64_t from_utc_100ns,
                                                std::uint64_t to_utc_100ns, std::uint8_t foreground_filter);

    // One page of the flows started within the range, newest first (ties by descending
    // id); limit 1 to 501. The next page is asked for with the start and id of the last
    // row as `before_utc_100ns` and `before_id`; a first page with `before_utc_100ns` at
    // or above `to`. A remote filter compares family, address and scope, not the port.
    std::vector<HistoryFlowRow> flow_page(std::string_view application_key, std::uint64_t before_utc_100ns,
                                          std::int64_t limit, std::int64_t before_id, std::uint64_t from_utc_100ns,
                                          std::uint64_t to_utc_100ns, std::uint8_t foreground_filter,
                                          const std::optional<Endpoint>& remote);

    // Sessions of all applications that overlap the range, newest first, paged like
    // `flow_page`; an open session counts as lasting until `to`. Status filter 1 keeps
    // open sessions only, 2 closed ones only, anything else all. Limit 1 to 1001.
    std::vector<RecentActivityRow> recent_activity(std::uint64_t before_utc_100ns, std::int64_t before_id,
                                                   std::uint64_t from_utc_100ns, std::uint64_t to_utc_100ns,
                                                   std::uint8_t status_filter, std::int64_t limit);

    // The remote endpoints of the flows started within the range, busiest first; limit 1 to 100.
    std::vector<RemoteTargetRow> top_endpoints(std::string_view application_key, std::uint64_t from_utc_100ns,
                                               std::uint64_t to_utc_100ns, std::uint8_t foreground_filter,
                                               std::int64_t limit);

    // The traffic buckets within the range of Unix seconds, summed.
    TrafficTotals traffic_totals(std::string_view application_key, std::uint64_t from_unix_second,
                                 std::uint64_t to_unix_second, std::uint8_t foreground_filter);

    // The traffic buckets within the range folded into buckets of `bucket_seconds` (1 to
    // 86400, else std::invalid_argument "Traffic trend bucket is outside the allowed
    // range", checked first), oldest first, empty ones left out; limit 1 to 4096.
    std::vector<TrafficTrendRow> traffic_trend(std::string_view application_key, std::uint64_t from_unix_second,
                                               std::uint64_t to_unix_second, std::int64_t bucket_seconds,
                                               std::uint8_t foreground_filter, std::int64_t limit);

private:
    const RollupCoverage& rollups();
    std::optional<std::int64_t> application_id(std::string_view application_key);
    bool target_is_narrow(const Endpoint& remote);
    // Where a trend in buckets other than whole quarters can stop reading: at `to`, or
    // earlier once its first `limit` buckets with traffic are certain to lie before.
    std::int64_t trend_end(std::int64_t application_id, std::int64_t from, std::int64_t to, std::int64_t bucket_seconds,
                           std::int64_t limit);

    HistoryConnection* store_;               // not owned
    std::optional<RollupCoverage> rollups_;  // asked once
    std::string last_path_;
};

}  // namespace vantrel
