// The rows of the desktop's applications table: one `ApplicationSummary` per application
// key, joined from the live stream's aggregates, flows, descriptors and traffic samples,
// with its current rates; and the filter and sort the table applies to them. Pure
// functions of their inputs: the build runs on the monitor session's thread, the filter
// and the sort on the UI thread over rows it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/live_records.h"

namespace vantrel::client {

// Texts are UTF-8 copies, so rows are copied freely.
struct ApplicationSummary {
    std::string key;
    std::string display_name;  // the descriptor's, or fallback_display_name(key)
    std::string publisher;     // this and the fields up to `services` come from the descriptor
    std::string image_path;
    std::string icon_path;
    std::string product_version;
    std::uint8_t signature_status = 3;  // 0 trusted, 1 unsigned, 2 untrusted, 3 unknown (no descriptor)
    std::vector<std::string> services;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t send_rate = 0;         // bytes per second
    std::uint64_t receive_rate = 0;      // bytes per second
    std::uint64_t target_count = 0;      // distinct remote addresses of all the flows, ended ones too
    std::uint64_t connection_count = 0;  // open flows
    std::uint64_t first_observed_utc100ns = 0;
    std::uint64_t last_observed_utc100ns = 0;
    std::uint8_t foreground_state = 0;  // 1 foreground, 2 background, 0 neither, mixed or no open flow

    friend bool operator==(const ApplicationSummary&, const ApplicationSummary&) = default;
};

struct CurrentRates {
    std::uint64_t send_rate = 0;
    std::uint64_t receive_rate = 0;

    friend bool operator==(const CurrentRates&, const CurrentRates&) = default;
};

// The working memory of building the summaries (indexes, per-row sums, the order), kept
// from one build to the next by a caller that builds every second: under Wine, blocks of a
// few hundred kilobytes freed at the end of the heap go back to the system, and touching
// them anew costs more than the build's work in them. Nothing of one build counts in the
// next. Used by one thread at a time.
class SummaryWorkspace {
public:
    SummaryWorkspace();
    ~SummaryWorkspace();
    SummaryWorkspace(SummaryWorkspace&&) noexcept;
    SummaryWorkspace& operator=(SummaryWorkspace&&) noexcept;

    struct Buffers;
    Buffers& buffers();  // made on first use

private:
    std::unique_ptr<Buffers> buffers_;  // at a fixed place: its indexes point into it
};

// One row per key that has an aggregate or a flow, ordered by display name, then key.
// `recycled` takes rows of an earlier build that are no longer needed: the new rows are
// made in their place, reusing the list's memory and the buffers of their texts, so that a
// build each second does not allocate all of it anew. What they held counts for nothing.
// `workspace`: where the build works, when its caller keeps one.
std::vector<ApplicationSummary> build_application_summaries(std::span<const FlowRecord> flows,
                                                            std::span<const TrafficBucketRecord> traffic_samples,
                                                            std::span<const ApplicationAggregateRecord> aggregates,
                                                            std::span<const ApplicationDescriptorRecord> descriptors,
                                                            std::vector<ApplicationSummary> recycled = {},
                                                            SummaryWorkspace* workspace = nullptr);

// The current rates of one application from its samples, an average weighted towards its
// newest seconds. `newest_second` is the newest second among all the samples the agent
// sent: only seconds from two before it up to it count, so an application that went quiet
// while the agent still repeats its last buckets shows 0 rather than its old rate.
CurrentRates estimate_current_rates(std::span<const TrafficBucketRecord> samples, std::uint64_t newest_second);

// What to call an application without a descriptor's name: a fixed name for the system
// keys, the file stem of a "file:" key, the service or package name, else a general text.
std::string fallback_display_name(std::string_view application_key);

// A search text of the live tables, compared with ASCII letters folded only: "EDITOR" is
// found in "editor.exe", while letters outside ASCII match only exactly.
class FoldedQuery {
public:
    explicit FoldedQuery(std::string_view query);
    // Whether `text` holds the query; an empty query is found in every text.
    bool found_in(std::string_view text) const;

private:
    std::string folded_;
};

// The search of the applications table: a query that a row's display name, publisher,
// image path or key holds. An empty query matches every row.
class SummaryQuery {
public:
    explicit SummaryQuery(std::string_view query) : query_(query) {}
    // `display_name` stands for the row's own, for a caller that shows the row by another name.
    bool matches(const ApplicationSummary& row, std::string_view display_name) const;

private:
    FoldedQuery query_;
};

// Columns of the applications table, in its order: name, publisher, receive rate, send
// rate, bytes sent, bytes received, targets, connections, last and first observed,
// foreground state. Rows equal in the column, or any column outside 0 to 10, are ordered
// by display name and then key, ascending in either direction.
void sort_application_summaries(std::vector<ApplicationSummary>& rows, int column, bool descending);

}  // namespace vantrel::client
