// The monitor pipe's two connection handlers: the live stream (a snapshot, then a delta
// every second) and the one-shot answer of the diagnostic and one-shot modes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "agent/collection/collector_snapshot.h"
#include "agent/host/ipc_frame.h"
#include "agent/host/protocol_records.h"
#include "agent/identity/application_descriptor.h"

namespace vantrel {

// A live client must take each snapshot and delta within this time, or it is dropped.
inline constexpr std::chrono::milliseconds live_frame_limit{10000};

// What the live stream needs of a running agent each second: the collector's whole
// state, the descriptions of the applications a compacted snapshot names, the pause
// between two deltas, and the agent log for what the stream had to leave out. The live
// agent implements it over its collector and the monitor stream's own descriptor
// catalogue; called on the monitor thread only.
class LiveMonitorFeed {
public:
    virtual ~LiveMonitorFeed() = default;

    // Written over `into`, which the stream keeps from one second to the next, so that
    // the stream's steady state reuses its records and strings rather than allocating.
    virtual void snapshot(CollectorSnapshot& into) = 0;
    virtual std::vector<ApplicationDescriptor> describe(const CollectorSnapshot& compacted) = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;
    virtual void report(std::string_view message) = 0;  // must not throw
};

// Asked once a second whether the current live connection must end; may be empty.
using MonitorStopCondition = std::function<bool()>;

// Serves one live client: the handshake, a snapshot, then a delta a second until
// `stop` holds or a write fails (the client left, or did not take a message within
// `live_frame_limit`). A message that would pass the frame limit carries the newest flows
// that fit, open ones before ended ones, and everything else whole; the first such message
// of a connection is reported as "VANTREL-IPC-002". `sequence` is the run's message
// counter, shared by all its connections: incremented before every message written,
// whose envelope carries it. Deltas carry the processes every fifth time and the
// applications whenever their descriptions changed since the previous message. Remote
// endpoints get the names `names` already knows (none without it).
void serve_live_connection(ByteStream& connection, LiveMonitorFeed& feed, RemoteNameLookup* names,
                           std::uint64_t& sequence, const MonitorStopCondition& stop);

// Serves one client of a diagnostic or one-shot run: the handshake and one snapshot of
// `snapshot` (sent as it is, without host names), then the end of the connection. A
// diagnostic hello says "diagnostic" and that the agent is not elevated.
void serve_diagnostic_connection(ByteStream& connection, std::uint64_t& sequence, bool diagnostic,
                                 const CollectorSnapshot& snapshot,
                                 std::span<const ApplicationDescriptor> applications);

}  // namespace vantrel
