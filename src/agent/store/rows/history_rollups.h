// The rollups of the history database: flows and traffic summed per application and quarter
// hour, traffic also per minute, and flows summed per application and remote endpoint, over
// their whole life and per day and week, so that a history query over a long range reads a
// few sums (or compact rows in the order of time) instead of every row.
//
// They hold exactly what the rows they sum hold. This build's writer, pruning and clearing
// change them in the same transaction as those rows; a connection of any other program
// marks them out of date through the triggers of schema_additions.h, and until the next
// writer open builds them again every query reads the rows themselves.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <utility>

namespace vantrel {

class HistoryConnection;
class StoreStatement;

inline constexpr std::int64_t rollup_quarter_seconds = 900;
inline constexpr std::int64_t rollup_quarter_100ns = rollup_quarter_seconds * 10000000;
inline constexpr std::int64_t rollup_minute_seconds = 60;
inline constexpr std::int64_t rollup_day_100ns = 86400 * std::int64_t{10000000};  // UTC days, whole quarters
inline constexpr std::int64_t rollup_week_100ns = 7 * rollup_day_100ns;           // from Monday 1601-01-01

// A rollup of the traffic buckets: their count and counters summed per application and span
// of `seconds`, a row keyed by the span's first second. Every minute lies in one quarter.
struct TrafficRollup {
    const char* table;
    const char* start_column;
    std::int64_t seconds;
};
inline constexpr TrafficRollup traffic_quarter_rollup{"traffic_rollup", "quarter_utc_second", rollup_quarter_seconds};
inline constexpr TrafficRollup traffic_minute_rollup{"traffic_minute_rollup", "minute_utc_second",
                                                     rollup_minute_seconds};
inline constexpr const TrafficRollup* traffic_rollups[] = {&traffic_quarter_rollup, &traffic_minute_rollup};

// The foreground filter's condition on a row's counters, as SQLite evaluates
// "(sent+received)>0": a sum past the 64-bit range is compared as a real number.
bool counters_positive(std::int64_t sent, std::int64_t received) noexcept;

// The counters of a flow or bucket row that the rollups sum, as stored.
struct SummedCounters {
    std::int64_t bytes_sent = 0;
    std::int64_t bytes_received = 0;
    std::int64_t foreground_bytes_sent = 0;
    std::int64_t foreground_bytes_received = 0;
    std::int64_t background_bytes_sent = 0;
    std::int64_t background_bytes_received = 0;

    friend bool operator==(const SummedCounters&, const SummedCounters&) = default;
};

// The columns of one "network_flow" row that the rollups read.
struct FlowRollupRow {
    std::int64_t application_id = 0;
    std::optional<std::int64_t> remote_endpoint_id;
    std::int64_t started_utc_100ns = 0;
    std::optional<std::int64_t> ended_utc_100ns;
    SummedCounters counters;

    friend bool operator==(const FlowRollupRow&, const FlowRollupRow&) = default;
};

// The columns of "network_flow f" that a FlowRollupRow holds, in its order, and the row read
// from a statement's columns from `first` on.
inline constexpr const char* flow_rollup_columns =
    "f.application_id,f.remote_endpoint_id,f.started_utc_100ns,f.ended_utc_100ns,f.bytes_sent,f.bytes_received,"
    "f.foreground_bytes_sent,f.foreground_bytes_received,f.background_bytes_sent,f.background_bytes_received";
FlowRollupRow read_flow_rollup_row(const StoreStatement& statement, int first);

// The columns of one "traffic_bucket" row that the rollups read.
struct BucketRollupRow {
    std::int64_t application_id = 0;
    std::int64_t utc_second = 0;
    SummedCounters counters;

    friend bool operator==(const BucketRollupRow&, const BucketRollupRow&) = default;
};

// The columns of "traffic_bucket b" that a BucketRollupRow holds, in its order.
inline constexpr const char* bucket_rollup_columns =
    "b.application_id,b.utc_second,b.bytes_sent,b.bytes_received,b.foreground_bytes_sent,"
    "b.foreground_bytes_received,b.background_bytes_sent,b.background_bytes_received";
BucketRollupRow read_bucket_rollup_row(const StoreStatement& statement, int first);

// The sums one row adds in one filter: all traffic, foreground only or background only.
struct RollupSums {
    std::int64_t rows = 0;
    std::int64_t bytes_sent = 0;
    std::int64_t bytes_received = 0;

    friend bool operator==(const RollupSums&, const RollupSums&) = default;
};

// What the rows of one flow quarter changed by: added sums, the earliest start and latest
// activity of the added rows, and whether a row left or shrank so that the quarter has to
// be summed again from its rows.
struct FlowQuarterChange {
    RollupSums sums[3];                            // all, foreground, background
    std::optional<std::int64_t> first_started[3];  // of the rows added in each filter
    std::optional<std::int64_t> last_activity[3];  // likewise
    bool sum_again = false;

    friend bool operator==(const FlowQuarterChange&, const FlowQuarterChange&) = default;
};

// A rollup of the flows per application, remote endpoint and span of their start, in the
// order of time, a row keyed by the span's first instant. Every day lies in one week.
struct EndpointSpanRollup {
    const char* table;
    const char* start_column;
    std::int64_t span_100ns;
};
inline constexpr EndpointSpanRollup endpoint_day_rollup{"flow_endpoint_day_rollup", "day_started_utc_100ns",
                                                        rollup_day_100ns};
inline constexpr EndpointSpanRollup endpoint_week_rollup{"flow_endpoint_week_rollup", "week_started_utc_100ns",
                                                         rollup_week_100ns};
inline constexpr const EndpointSpanRollup* endpoint_span_rollups[] = {&endpoint_day_rollup, &endpoint_week_rollup};

// The key of an endpoint span rollup's row.
struct EndpointSpanKey {
    std::int64_t application_id = 0;
    std::int64_t span_started_utc_100ns = 0;
    std::int64_t remote_endpoint_id = 0;

    friend auto operator<=>(const EndpointSpanKey&, const EndpointSpanKey&) = default;
};

// The rollup changes of one transaction, gathered row by row and written at once by
// `apply`. Plain data until then; owned by the one call (a writer's persist, a prune, a
// rebuild) that gathers them. The sums of every row are made here alone, from the rows as
// SQLite returns them: also a quarter summed again and the rollups built anew.
class RollupChanges {
public:
    using Key = std::pair<std::int64_t, std::int64_t>;  // application id, span start or remote endpoint id
    using TrafficSums = std::array<std::int64_t, 7>;    // buckets, then the six counters

    void flow_added(const FlowRollupRow& row);
    void flow_removed(const FlowRollupRow& row);
    void flow_changed(const FlowRollupRow& before, const FlowRollupRow& after);
    void bucket_added(const BucketRollupRow& row);
    void bucket_removed(const BucketRollupRow& row);
    void bucket_changed(const BucketRollupRow& before, const BucketRollupRow& after);

    template <typename SumsKey, typename Sums>
    using SumsMap = std::pmr::map<SumsKey, Sums>;

    const SumsMap<Key, FlowQuarterChange>& flow_quarters() const noexcept { return flow_quarters_; }
    const SumsMap<Key, std::array<RollupSums, 3>>& flow_endpoints() const noexcept { return flow_endpoints_; }
    // By the index in `endpoint_span_rollups`.
    const SumsMap<EndpointSpanKey, std::array<RollupSums, 3>>& flow_endpoint_spans(std::size_t rollup) const {
        return flow_endpoint_spans_[rollup];
    }

    bool empty() const noexcept;

    // Writes the changes in the caller's transaction, after the rows they come from: a
    // quarter to be summed again is summed from its rows as they are by then.
    void apply(HistoryConnection& store) const;

private:
    void add_flow(const FlowRollupRow& row, int sign);
    void add_endpoint_sums(const FlowRollupRow& row, const std::array<RollupSums, 3>& sums, int sign);
    void add_bucket(const BucketRollupRow& row, int sign);

    using EndpointSpanSums = SumsMap<EndpointSpanKey, std::array<RollupSums, 3>>;
    using TrafficSpanSums = SumsMap<Key, TrafficSums>;

    // The nodes of the maps below: a churning step adds thousands and frees them all at
    // once, which a block of its own serves without a heap call per node.
    std::pmr::monotonic_buffer_resource nodes_;
    SumsMap<Key, FlowQuarterChange> flow_quarters_{&nodes_};
    SumsMap<Key, std::array<RollupSums, 3>> flow_endpoints_{&nodes_};
    EndpointSpanSums flow_endpoint_spans_[std::size(endpoint_span_rollups)]{EndpointSpanSums(&nodes_),
                                                                            EndpointSpanSums(&nodes_)};
    // By the index in `traffic_rollups`.
    TrafficSpanSums traffic_[std::size(traffic_rollups)]{TrafficSpanSums(&nodes_), TrafficSpanSums(&nodes_)};
};

// Whether the rollups exist and hold every flow and bucket of the file.
bool rollups_current(HistoryConnection& store);

// Whether `table` holds rollups or their state: sums of other tables' rows, never rows of
// its own.
bool is_rollup_table(std::string_view table) noexcept;

// Marks the rollups out of date, in the caller's transaction: the next writer open sums
// them again from the rows.
void mark_rollups_out_of_date(HistoryConnection& store);

// Whether the file's rollup state counts generations, as this build's writer open makes it:
// otherwise the rollups are another build's.
bool rollups_count_generations(HistoryConnection& store);

// Whether the file's rollup state keeps how far a build in rounds has come, as this build's
// writer open makes it.
bool rollups_count_rounds(HistoryConnection& store);

// What the rollups hold of the rows, and so what a writer keeps in them as it changes rows.
struct RollupCoverage {
    bool flows = false;    // every flow is summed
    bool buckets = false;  // every bucket is summed too: the rollups are current
    // A build in rounds has summed the rows up to some id and goes on at the next writer
    // open: rows added now come after those and are summed then, but a change to a row that
    // may be summed already must start the build again.
    bool building = false;
    // While such a build sums the flows: the id of the last flow summed. The rollups of the
    // flows hold every flow up to it and none after.
    std::optional<std::int64_t> flows_summed_through;
};
RollupCoverage rollup_coverage(HistoryConnection& store);

// At the writer's open: sums the rollups again from the flows and buckets when they are out
// of date, through a `RollupRebuild` with each step in a transaction of its own, going on
// from the last round of a build that a stop or a crash cut short. Looks at the store's stop
// between rounds and inside them: a stop ends it with StoreWorkStopped. Any other failure of
// SQLite leaves them out of date and is not passed on: the queries then read the rows.
// `progress` hears the share of the rows summed (0 to 99) before the first round and after
// every round, when there are rows to sum; what it throws ends the rebuild (the round in
// progress rolls back) and is passed on.
void bring_rollups_up_to_date(HistoryConnection& store,
                              const std::function<void(std::uint32_t percent)>& progress = {});

// Sums the rollups anew from every flow and bucket, a round of rows at a time, in the
// caller's transactions: the writer's open commits each round, so that a month of history
// never holds the write lock for longer than a round (a policy write waits out the busy
// time-out otherwise). From `start` until `finish` the rollups read as out of date, so
// queries read the rows.
//
// Between two rounds other connections may write. A write by another program (the guarding
// triggers) keeps the rollups out of date after `finish` too, until the next writer open. A
// prune or clear of this build, on any connection, counts the build's generation on: the
// rows it summed may be gone, so the build starts again at its next round (or `finish`). A
// build begun since on another connection, or a clear that summed them whole, takes over:
// this one stops. Lives on the thread that owns the store.
class RollupRebuild {
public:
    static constexpr std::int64_t default_rows_per_round = 100000;  // bounds the sums held

    // How `start` empties the rollups: in the caller's transaction, in steps of SQLite's
    // that look at no stop and take seconds on months of rollups; or as the first rounds,
    // each a round's worth of rows of one application in one table.
    enum class Emptying { at_once, in_rounds };

    explicit RollupRebuild(HistoryConnection& store, Emptying emptying = Emptying::at_once,
                           std::int64_t rows_per_round = default_rows_per_round);

    void start();  // empties the rollups (see Emptying) and marks them as being built, as a new generation
    // Takes up the build whose rounds the file says were summed last, when nothing came
    // between them and now; false when there is none to take up.
    bool resume();
    bool next_round();  // sums the next round of rows, saying how far it came; false once every row is summed
    // Marks them current when nothing of the above came since `start`, and returns true once
    // the build is over; false when it has begun again and wants its rounds once more.
    [[nodiscard]] bool finish();

    std::int64_t rows_summed() const noexcept { return rows_summed_; }  // since `start`

private:
    enum class Source : std::int64_t { flows = 0, buckets = 1, done = 2, emptying = 3 };  // as the file keeps it
    // What became of the build since `start`: still its own, taken over by another build or
    // a clear, or spoiled by a prune or clear and so to be started again.
    enum class Standing { own, taken_over, spoiled };

    Standing standing();
    bool empty_a_round();  // false once every rollup table is empty
    void sum_a_round();

    HistoryConnection& store_;
    std::int64_t rows_per_round_;
    Emptying emptying_;
    Source source_ = Source::flows;
    std::int64_t last_row_id_ = std::numeric_limits<std::int64_t>::min();  // of the source, the last summed
    std::int64_t rows_summed_ = 0;
    std::int64_t generation_ = 0;  // of the rollups, as `start` made it
};

// Keeps the rollups and the stored collector ids right across one batch of a prune, inside
// its transaction: told of each closed flow and bucket the batch deletes (while the rollups
// are current: `summing`), and `finish`ed after the batch. Each batch leaves the rollups
// exactly the sums of the rows that are left, so a prune that stops between batches, and a
// next one with another cutoff, find them right.
class RollupPrune {
public:
    explicit RollupPrune(HistoryConnection& store);

    bool summing() const noexcept { return current_; }
    void flow_removed(const FlowRollupRow& row) { removed_.flow_removed(row); }
    void bucket_removed(const BucketRollupRow& row) { removed_.bucket_removed(row); }
    // Takes the removed rows off the rollups, or, when they are not current, makes a build of
    // them in rounds start again; drops the stored collector ids of rows that are gone.
    void finish();

private:
    HistoryConnection& store_;
    bool current_;
    RollupChanges removed_;
};

}  // namespace vantrel
