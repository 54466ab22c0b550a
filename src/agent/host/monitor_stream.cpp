// The monitor pipe's connection handlers: the live stream and the one-shot answer.
#include "agent/host/monitor_stream.h"

#include <string>
#include <utility>

#include "agent/collection/snapshot_compaction.h"
#include "agent/host/protocol_messages.h"
#include "agent/host/request_parsers.h"

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds delta_period{1000};
constexpr std::uint64_t processes_every_deltas = 5;

// Reads the client's hello and answers it; false when the client was turned away.
bool answer_hello(ByteStream& connection, std::uint64_t& sequence, bool elevated, bool diagnostic) {
    const bool acceptable = parse_hello_request(read_frame(connection));
    ++sequence;
    if (!acceptable) {
        write_frame(connection,
                    write_error(sequence, incompatible_protocol_error.code, incompatible_protocol_error.message,
                                incompatible_protocol_error.retryable));
        return false;
    }
    write_frame(connection, write_hello(sequence, elevated, diagnostic));
    return true;
}

}  // namespace

void serve_live_connection(ByteStream& connection, LiveMonitorFeed& feed, RemoteNameLookup* names,
                           std::uint64_t& sequence, const MonitorStopCondition& stop) {
    if (!answer_hello(connection, sequence, true, false)) {
        return;
    }
    // Kept for the whole connection and refilled every second, with the compactor's
    // working memory: a 10 000-flow snapshot taken fresh costs several times as much.
    CollectorSnapshot snapshot;
    CollectorSnapshot compacted;
    SnapshotCompactor compactor;
    feed.snapshot(snapshot);
    compactor.compact(snapshot, live_bucket_seconds, compacted);
    std::vector<ApplicationDescriptor> sent_applications = feed.describe(compacted);
    ++sequence;
    write_frame(connection, write_snapshot(compacted, sequence, sent_applications, names));

    std::string delta;  // one buffer for every second of the connection
    for (std::uint64_t delta_number = 1;; ++delta_number) {
        if (stop && stop()) {
            return;
        }
        feed.pause(delta_period);
        const std::uint64_t previous_sequence = sequence;
        feed.snapshot(snapshot);
        compactor.compact(snapshot, live_bucket_seconds, compacted);
        std::vector<ApplicationDescriptor> applications = feed.describe(compacted);
        const bool applications_changed = applications != sent_applications;
        ++sequence;
        write_delta(delta, compacted, previous_sequence, sequence, applications, names,
                    delta_number % processes_every_deltas == 0, applications_changed);
        write_frame(connection, delta);
        sent_applications = std::move(applications);
    }
}

void serve_diagnostic_connection(ByteStream& connection, std::uint64_t& sequence, bool diagnostic,
                                 const CollectorSnapshot& snapshot,
                                 std::span<const ApplicationDescriptor> applications) {
    if (!answer_hello(connection, sequence, !diagnostic, diagnostic)) {
        return;
    }
    ++sequence;
    write_frame(connection, write_snapshot(snapshot, sequence, applications, nullptr));
}

}  // namespace vantrel
