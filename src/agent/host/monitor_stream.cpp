// The monitor pipe's connection handlers: the live stream and the one-shot answer.
#include "agent/host/monitor_stream.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "agent/collection/snapshot_compaction.h"
#include "agent/host/protocol_messages.h"
#include "agent/host/protocol_records.h"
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

void send_live_message(ByteStream& connection, std::string_view message) {
    connection.limit_time(live_frame_limit);
    write_frame(connection, message);
}

// Open flows before ended ones, and each of the two newest first: the order in which the
// flows of an oversized message keep their place.
std::vector<std::size_t> flows_by_keeping_order(const std::vector<NetworkFlow>& flows) {
    std::vector<std::size_t> order(flows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&flows](std::size_t left, std::size_t right) {
        const NetworkFlow& a = flows[left];
        const NetworkFlow& b = flows[right];
        const bool a_open = !a.endedUtc100ns.has_value();
        const bool b_open = !b.endedUtc100ns.has_value();
        if (a_open != b_open) {
            return a_open;
        }
        if (a.lastActivityUtc100ns != b.lastActivityUtc100ns) {
            return a.lastActivityUtc100ns > b.lastActivityUtc100ns;
        }
        return a.id > b.id;
    });
    return order;
}

// Leaves out of `flows` those that do not fit the message `message` was written for, so
// that the message written again fits one frame; the kept flows stay in their order.
// Remote names may turn up between two writings, so the caller writes again and asks
// once more until the message fits.
void keep_flows_that_fit(std::vector<NetworkFlow>& flows, std::string_view message, RemoteNameLookup* names) {
    std::vector<std::size_t> sizes(flows.size());
    std::string text;
    for (std::size_t i = 0; i < flows.size(); ++i) {
        text.clear();
        write_flow(text, flows[i], names);
        sizes[i] = text.size();
    }
    // The array's brackets, its flows and a comma between two of them.
    const std::size_t flows_bytes =
        2 + std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}) + (flows.empty() ? 0 : flows.size() - 1);
    const std::size_t rest_bytes = message.size() > flows_bytes ? message.size() - flows_bytes : 0;
    const std::size_t budget = ipc_frame_max_payload > rest_bytes + 2 ? ipc_frame_max_payload - rest_bytes - 2 : 0;

    std::vector<bool> kept(flows.size(), false);
    std::size_t used = 0;
    std::size_t kept_count = 0;
    for (const std::size_t index : flows_by_keeping_order(flows)) {
        const std::size_t cost = sizes[index] + (kept_count == 0 ? 0 : 1);
        if (used + cost > budget) {
            break;
        }
        used += cost;
        kept[index] = true;
        ++kept_count;
    }
    if (kept_count == flows.size() && kept_count > 0) {
        // Measured to fit, yet the written message did not: a name came in between.
        kept[flows_by_keeping_order(flows).back()] = false;
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < flows.size(); ++i) {
        if (kept[i]) {
            if (next != i) {
                flows[next] = std::move(flows[i]);
            }
            ++next;
        }
    }
    flows.resize(next);
}

// Keeps the live messages of one connection within the frame limit, by the flows they
// carry, and reports the first time it had to. Owned by the connection's handler.
class LiveMessageFit {
public:
    LiveMessageFit(LiveMonitorFeed& feed, RemoteNameLookup* names) : feed_(feed), names_(names) {}

    // Writes the message of `compacted` into `message` with `write`, leaving out flows
    // of `compacted` until it fits.
    template <typename Write>
    void write(CollectorSnapshot& compacted, std::string& message, const Write& write) {
        write(message);
        const std::size_t flow_count = compacted.flows.size();
        while (message.size() > ipc_frame_max_payload && !compacted.flows.empty()) {
            keep_flows_that_fit(compacted.flows, message, names_);
            write(message);
        }
        if (flow_count != compacted.flows.size() && !reported_) {
            reported_ = true;
            feed_.report("VANTREL-IPC-002 live message over the frame limit: sent " +
                         std::to_string(compacted.flows.size()) + " of " + std::to_string(flow_count) + " flows");
        }
    }

private:
    LiveMonitorFeed& feed_;
    RemoteNameLookup* names_;
    bool reported_ = false;
};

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
    LiveMessageFit fit(feed, names);
    feed.snapshot(snapshot);
    compactor.compact(snapshot, live_bucket_seconds, compacted);
    std::vector<ApplicationDescriptor> sent_applications = feed.describe(compacted);
    ++sequence;
    std::string message;  // one buffer for every message of the connection
    fit.write(compacted, message,
              [&](std::string& out) { out = write_snapshot(compacted, sequence, sent_applications, names); });
    send_live_message(connection, message);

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
        fit.write(compacted, message, [&](std::string& out) {
            write_delta(out, compacted, previous_sequence, sequence, applications, names,
                        delta_number % processes_every_deltas == 0, applications_changed);
        });
        send_live_message(connection, message);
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
    send_live_message(connection, write_snapshot(snapshot, sequence, applications, nullptr));
}

}  // namespace vantrel
