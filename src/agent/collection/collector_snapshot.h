// The records into which network events are reduced, and the self-contained snapshot of
// all of them that the store, the live pipe and the descriptor catalogue work on. The
// field names are the keys of their wire objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/collection/network_event.h"
#include "agent/identity/application_key.h"
#include "agent/identity/process_identity.h"

namespace vantrel {

// Ticks are performance-counter values of this machine and agent run; instants named
// ...Utc100ns are 100 ns since 1601-01-01 UTC, 0 meaning not known.

inline constexpr std::uint64_t unix_epoch_utc_100ns = 116444736000000000;

// Whole seconds since 1970 of a UTC instant; 0 for the epoch itself and anything before.
constexpr std::uint64_t unix_second(std::uint64_t utc_100ns) noexcept {
    return utc_100ns > unix_epoch_utc_100ns ? (utc_100ns - unix_epoch_utc_100ns) / 10000000 : 0;
}

// One transport conversation of one process instance, or (in `targets`) the merge of
// forgotten flows of one application to one remote address, with both ports 0.
struct NetworkFlow {
    std::uint64_t id = 0;  // from 1 per agent run; a target carries the smallest id folded in
    ProcessKey process;    // creation time 0 until the instance is identified
    ApplicationKey application;
    Endpoint local;
    Endpoint remote;
    std::uint8_t protocol = protocol_tcp;
    std::uint8_t tcpState = 0;    // of the latest event by ticks; MIB_TCP_STATE from table rows
    std::uint8_t confidence = 0;  // smallest of the events; a target: largest of its flows
    std::int64_t startedTicks = 0;
    std::int64_t lastActivityTicks = 0;
    std::optional<std::int64_t> endedTicks;  // present once closed
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    bool missingStart = false;  // first seen in mid-conversation
    bool missingEnd = false;    // closed by the pipeline's stop, not by its end or idle limit
    std::uint64_t startedUtc100ns = 0;
    std::uint64_t lastActivityUtc100ns = 0;
    std::optional<std::uint64_t> endedUtc100ns;  // present together with endedTicks
    std::uint8_t lastForegroundState = foreground_unknown;
    std::uint64_t foregroundBytesSent = 0;
    std::uint64_t foregroundBytesReceived = 0;
    std::uint64_t backgroundBytesSent = 0;
    std::uint64_t backgroundBytesReceived = 0;
    std::uint64_t unknownBytesSent = 0;
    std::uint64_t unknownBytesReceived = 0;
    std::uint64_t aggregateCount = 1;           // flows this record stands for
    std::uint32_t attributionEvidence = 0;      // evidence_* bits of every event folded in
    std::vector<std::wstring> accessedDomains;  // oldest first, distinct, non-empty, at most 16

    friend bool operator==(const NetworkFlow&, const NetworkFlow&) = default;
};

// One stretch of one application's activity without a gap of 15 s or more.
struct ActivitySession {
    std::uint64_t id = 0;  // from 1 per agent run
    ApplicationKey application;
    std::int64_t startedTicks = 0;
    std::int64_t lastActivityTicks = 0;
    std::optional<std::int64_t> endedTicks;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t startedUtc100ns = 0;
    std::uint64_t lastActivityUtc100ns = 0;
    std::optional<std::uint64_t> endedUtc100ns;
    std::uint64_t foregroundBytesSent = 0;
    std::uint64_t foregroundBytesReceived = 0;
    std::uint64_t backgroundBytesSent = 0;
    std::uint64_t backgroundBytesReceived = 0;
    std::uint64_t unknownBytesSent = 0;
    std::uint64_t unknownBytesReceived = 0;

    friend bool operator==(const ActivitySession&, const ActivitySession&) = default;
};

// One application's bytes within one UTC second; only events with bytes make one.
struct TrafficBucket {
    ApplicationKey application;
    std::uint64_t utcSecond = 0;  // unix_second of the events' UTC time
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t foregroundBytesSent = 0;
    std::uint64_t foregroundBytesReceived = 0;
    std::uint64_t backgroundBytesSent = 0;
    std::uint64_t backgroundBytesReceived = 0;
    std::uint64_t unknownBytesSent = 0;
    std::uint64_t unknownBytesReceived = 0;

    friend bool operator==(const TrafficBucket&, const TrafficBucket&) = default;
};

// One application's totals since its entry was created; totals saturate.
struct ApplicationAggregate {
    ApplicationKey application;
    std::uint64_t firstObservedUtc100ns = 0;  // earliest non-zero event time
    std::uint64_t lastObservedUtc100ns = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;

    friend bool operator==(const ApplicationAggregate&, const ApplicationAggregate&) = default;
};

// One stretch during which one process held the foreground window.
struct ForegroundInterval {
    ProcessKey process;      // both 0 when state is 0
    std::uint8_t state = 0;  // 1 when the process was identified with its creation time
    std::uint64_t startedUtc100ns = 0;
    std::optional<std::uint64_t> endedUtc100ns;  // absent while it lasts

    friend bool operator==(const ForegroundInterval&, const ForegroundInterval&) = default;
};

// The collector's counters and flags; counters count since the pipeline was built.
struct CollectorHealth {
    bool etwActive = false;
    std::uint64_t inputEvents = 0;
    std::uint64_t duplicateEvents = 0;
    std::uint64_t droppedEvents = 0;
    std::uint64_t parseFailures = 0;
    std::uint64_t unsupportedEvents = 0;
    std::uint64_t etwEventsLost = 0;
    std::uint64_t etwBuffersLost = 0;
    std::uint64_t etwFailures = 0;
    std::uint64_t etwRestartAttempts = 0;
    std::uint64_t lastEtwFailureUtc100ns = 0;
    std::uint64_t queueDepth = 0;
    std::uint64_t queuePeak = 0;
    std::uint64_t lastSnapshotUtc100ns = 0;
    std::uint64_t snapshotFailures = 0;
    bool snapshotAvailable = false;
    bool storageAvailable = false;
    bool wfpAvailable = false;
    bool wfpEventCollectionEnabled = false;
    std::uint64_t wfpEvents = 0;
    std::uint64_t wfpMatches = 0;
    std::uint64_t wfpAmbiguous = 0;
    std::uint64_t wfpUnmatched = 0;
    std::uint64_t wfpConflicts = 0;
    std::uint64_t hotFlowCount = 0;
    std::uint64_t hotTargetCount = 0;
    std::uint64_t liveApplicationCount = 0;

    friend bool operator==(const CollectorHealth&, const CollectorHealth&) = default;
};

// A deep copy of everything collected at one moment; shares nothing with the live
// pipeline and is moved, not copied, to its consumers.
struct CollectorSnapshot {
    std::vector<NetworkFlow> flows;         // ascending id
    std::vector<ActivitySession> sessions;  // creation order
    std::vector<TrafficBucket> buckets;     // creation order, one per application and second
    CollectorHealth health;
    std::vector<ProcessIdentity> processes;
    std::vector<ForegroundInterval> foregroundIntervals;
    std::vector<NetworkFlow> targets;                         // insertion order, or newest first after a trim to 4096
    std::vector<ApplicationAggregate> applicationAggregates;  // ascending key by UTF-16 code unit

    friend bool operator==(const CollectorSnapshot&, const CollectorSnapshot&) = default;
};

}  // namespace vantrel
