// The plain records in which the history queries answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/collection/network_event.h"

namespace vantrel {

// Instants are 100 ns since 1601 UTC unless the name says otherwise; an absent end is one
// stored as NULL or 0 (still open, or never seen).

// One activity session of an application.
struct HistorySessionRow {
    std::int64_t id = 0;
    std::uint64_t started_utc_100ns = 0;
    std::optional<std::uint64_t> ended_utc_100ns;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t foreground_bytes_sent = 0;
    std::uint64_t foreground_bytes_received = 0;
    std::uint64_t background_bytes_sent = 0;
    std::uint64_t background_bytes_received = 0;
    std::uint64_t unknown_bytes_sent = 0;
    std::uint64_t unknown_bytes_received = 0;

    bool operator==(const HistorySessionRow&) const = default;
};

// An application's flows over a time range, summed.
struct ApplicationRangeSummary {
    std::string application_key;                // UTF-8, as asked for
    std::uint64_t first_started_utc_100ns = 0;  // 0 without flows
    std::uint64_t last_activity_utc_100ns = 0;  // latest end, or start of an open flow; 0 without flows
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t flow_count = 0;

    bool operator==(const ApplicationRangeSummary&) const = default;
};

// One stored flow with its process instance and endpoints.
struct HistoryFlowRow {
    std::int64_t id = 0;
    std::uint32_t pid = 0;
    std::uint64_t process_start_utc_100ns = 0;
    std::string application_key;  // UTF-8
    std::uint8_t protocol = 0;    // 6 TCP, 17 UDP
    std::uint64_t started_utc_100ns = 0;
    std::optional<std::uint64_t> ended_utc_100ns;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint8_t confidence = 0;
    std::uint32_t attribution_evidence = 0;  // bit set
    std::uint8_t last_foreground_state = 0;  // 0 unknown, 1 foreground, 2 background
    std::uint64_t foreground_bytes_sent = 0;
    std::uint64_t foreground_bytes_received = 0;
    std::uint64_t background_bytes_sent = 0;
    std::uint64_t background_bytes_received = 0;
    std::uint64_t unknown_bytes_sent = 0;
    std::uint64_t unknown_bytes_received = 0;
    std::vector<std::string> accessed_domains;  // UTF-8, in stored order
    Endpoint local;                             // the default endpoint when none is stored
    Endpoint remote;

    bool operator==(const HistoryFlowRow&) const = default;
};

// One activity session of any application, described by its application snapshot.
struct RecentActivityRow {
    std::int64_t id = 0;  // the activity session
    std::string application_key;
    std::string image_path;  // the snapshot's, else one of the flows' processes'; texts empty when absent
    std::string display_name;
    std::string publisher;
    std::string product_version;
    std::uint8_t signature_status = 3;  // 3 unknown, also without a snapshot
    std::string icon_hash;
    std::string icon_path;
    std::uint64_t started_utc_100ns = 0;
    std::optional<std::uint64_t> ended_utc_100ns;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t target_count = 0;      // distinct remote endpoints of the session's flows
    std::uint64_t connection_count = 0;  // flows of the session

    bool operator==(const RecentActivityRow&) const = default;
};

// One remote endpoint of an application with the flows towards it, summed.
struct RemoteTargetRow {
    Endpoint endpoint;
    std::uint64_t flow_count = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;

    bool operator==(const RemoteTargetRow&) const = default;
};

struct TrafficTotals {
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;

    bool operator==(const TrafficTotals&) const = default;
};

// One bucket of a traffic trend that holds traffic.
struct TrafficTrendRow {
    std::int64_t bucket_start_utc_second = 0;  // Unix seconds, a multiple of the bucket length
    std::uint32_t bucket_seconds = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;

    bool operator==(const TrafficTrendRow&) const = default;
};

}  // namespace vantrel
