// Plays a scripted story of network events, DNS answers and WFP identities through the
// event pipeline and prints the snapshot it ends with. A reviewer's tool, not a test:
//   vantrel_pipeline_replay <story file>
// Lines (times in ms from the story's start, endpoints as a.b.c.d:port, '#' comments):
//   process <pid> <image path, or - when the system gives none>
//   foreground <pid | none>
//   dns <ms> <pid> <name> <address> [<address> ...]
//   wfp <ms> <tcp|udp> <local> <remote> <image path>
//   send|recv|open|close <ms> <pid> <tcp|udp> <local> <remote> [bytes]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/collection/event_pipeline.h"
#include "agent/collection/snapshot_compaction.h"

namespace {

using namespace vantrel;

constexpr std::int64_t ticks_per_second = 1000;                    // one tick per story millisecond
constexpr std::uint64_t story_origin = 133500000000000000;         // the UTC instant of 0 ms
constexpr std::uint64_t process_start = story_origin - 600000000;  // every process started a minute earlier

std::uint64_t utc_at(std::int64_t ms) {
    return story_origin + static_cast<std::uint64_t>(ms) * 10000;
}

std::string narrow(const std::wstring& text) {
    std::string result;
    for (const wchar_t unit : text) {
        result.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return result;
}

std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::uint8_t parse_protocol(const std::string& text) {
    if (text == "tcp") {
        return protocol_tcp;
    }
    if (text == "udp") {
        return protocol_udp;
    }
    throw std::invalid_argument("protocol must be tcp or udp");
}

Endpoint parse_endpoint(const std::string& text) {
    unsigned a = 0, b = 0, c = 0, d = 0, port = 0;
    char tail = 0;
    const int fields = std::sscanf(text.c_str(), "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &tail);
    if ((fields != 4 && fields != 5) || a > 255 || b > 255 || c > 255 || d > 255 || port > 65535) {
        throw std::invalid_argument("endpoint must be a.b.c.d or a.b.c.d:port");
    }
    return make_ipv4_endpoint({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c),
                               static_cast<std::uint8_t>(d)},
                              static_cast<std::uint16_t>(port));
}

std::string format_endpoint(const Endpoint& endpoint) {
    return std::to_string(endpoint.address[0]) + "." + std::to_string(endpoint.address[1]) + "." +
           std::to_string(endpoint.address[2]) + "." + std::to_string(endpoint.address[3]) + ":" +
           std::to_string(endpoint.port);
}

std::string rest_of_line(std::istringstream& fields) {
    std::string rest;
    std::getline(fields >> std::ws, rest);
    if (rest.empty()) {
        throw std::invalid_argument("missing image path");
    }
    return rest;
}

// The processes the story declares, answered as the system would.
class StoryMachine {
public:
    ProcessIdentitySources sources() {
        return {
            [this](std::uint32_t pid, std::uint32_t) {
                ProcessIdentity identity;
                identity.pid = pid;
                const auto found = paths_.find(pid);
                if (found == paths_.end()) {
                    identity.start_status = IdentityStatus::not_found;
                    identity.image_path.status = IdentityStatus::not_found;
                    return identity;
                }
                identity.start_status = IdentityStatus::ok;
                identity.key = ProcessKey{pid, process_start};
                if (found->second) {
                    identity.image_path = IdentityField::read(widen(*found->second));
                }
                return identity;
            },
            [this] { return now_ms_ * 1000000; },
            [this] { return utc_at(now_ms_); },
        };
    }

    void declare(std::uint32_t pid, std::optional<std::string> path) { paths_[pid] = std::move(path); }
    void advance_to(std::int64_t ms) { now_ms_ = std::max(now_ms_, ms); }
    std::int64_t now_ms() const { return now_ms_; }

private:
    std::map<std::uint32_t, std::optional<std::string>> paths_;
    std::int64_t now_ms_ = 0;
};

NetworkEvent parse_network_event(const std::string& kind, std::istringstream& fields, std::uint64_t sequence) {
    std::int64_t ms = 0;
    std::uint32_t pid = 0;
    std::string protocol, local, remote;
    if (!(fields >> ms >> pid >> protocol >> local >> remote)) {
        throw std::invalid_argument("expected <ms> <pid> <tcp|udp> <local> <remote> [bytes]");
    }
    NetworkEvent event;
    event.sequence = sequence;
    event.qpc_time = ms;
    event.utc_time_100ns = static_cast<std::int64_t>(utc_at(ms));
    event.process = {pid, 0};
    event.application_key = L"process:" + std::to_wstring(pid) + L":unknown-start";
    event.protocol = parse_protocol(protocol);
    event.local = parse_endpoint(local);
    event.remote = parse_endpoint(remote);
    event.evidence = evidence_kernel_event;
    event.direction = kind == "recv" ? direction_received : direction_sent;
    event.opens_connection = kind == "open";
    event.closes_connection = kind == "close";
    if ((kind == "send" || kind == "recv") && !(fields >> event.bytes)) {
        throw std::invalid_argument("send and recv need a byte count");
    }
    return event;
}

void play(const std::string& line, EventPipeline& pipeline, StoryMachine& machine, std::uint64_t& sequence) {
    std::istringstream fields(line);
    std::string kind;
    if (!(fields >> kind) || kind[0] == '#') {
        return;
    }
    if (kind == "process") {
        std::uint32_t pid = 0;
        if (!(fields >> pid)) {
            throw std::invalid_argument("expected process <pid> <path>");
        }
        const std::string path = rest_of_line(fields);
        machine.declare(pid, path == "-" ? std::nullopt : std::optional<std::string>(path));
    } else if (kind == "foreground") {
        std::string pid;
        fields >> pid;
        pipeline.set_foreground_process(pid == "none" ? std::nullopt : std::optional<std::uint32_t>(std::stoul(pid)));
    } else if (kind == "dns") {
        std::int64_t ms = 0;
        DnsResolutionEvent answer;
        std::string address;
        if (!(fields >> ms >> answer.pid >> address)) {
            throw std::invalid_argument("expected dns <ms> <pid> <name> <address>...");
        }
        answer.query_name = widen(address);
        while (fields >> address) {
            answer.addresses.push_back(parse_endpoint(address));
        }
        answer.utc_time_100ns = static_cast<std::int64_t>(utc_at(ms));
        machine.advance_to(ms);
        pipeline.ingest_dns(std::move(answer));
    } else if (kind == "wfp") {
        std::int64_t ms = 0;
        std::string protocol, local, remote;
        if (!(fields >> ms >> protocol >> local >> remote)) {
            throw std::invalid_argument("expected wfp <ms> <tcp|udp> <local> <remote> <path>");
        }
        WfpIdentityEvent identity;
        identity.utc_time_100ns = utc_at(ms);
        identity.protocol = parse_protocol(protocol);
        identity.local = parse_endpoint(local);
        identity.remote = parse_endpoint(remote);
        identity.image_path = widen(rest_of_line(fields));
        identity.allowed = true;
        machine.advance_to(ms);
        pipeline.ingest_wfp_identity(std::move(identity));
    } else if (kind == "send" || kind == "recv" || kind == "open" || kind == "close") {
        NetworkEvent event = parse_network_event(kind, fields, ++sequence);
        machine.advance_to(event.qpc_time);
        pipeline.post(std::move(event));
        pipeline.flush();  // one event at a time, so the story's order is the reduction's
    } else {
        throw std::invalid_argument("unknown line kind " + kind);
    }
}

void print_flows(const char* title, const std::vector<NetworkFlow>& flows) {
    std::printf("%s %zu\n", title, flows.size());
    for (const NetworkFlow& flow : flows) {
        std::printf(
            "  #%llu %s pid=%u started=%s %s %s->%s sent=%llu received=%llu ticks=%lld..%s evidence=0x%02x "
            "foreground=%u aggregate=%llu domains=",
            static_cast<unsigned long long>(flow.id), narrow(flow.application).c_str(), flow.process.pid,
            flow.process.start_utc_100ns == 0 ? "unknown" : "known", flow.protocol == protocol_udp ? "udp" : "tcp",
            format_endpoint(flow.local).c_str(), format_endpoint(flow.remote).c_str(),
            static_cast<unsigned long long>(flow.bytesSent), static_cast<unsigned long long>(flow.bytesReceived),
            static_cast<long long>(flow.startedTicks),
            flow.endedTicks ? std::to_string(*flow.endedTicks).c_str() : "open", flow.attributionEvidence,
            flow.lastForegroundState, static_cast<unsigned long long>(flow.aggregateCount));
        for (std::size_t i = 0; i < flow.accessedDomains.size(); ++i) {
            std::printf("%s%s", i == 0 ? "" : ",", narrow(flow.accessedDomains[i]).c_str());
        }
        std::printf("\n");
    }
}

void print_snapshot(const CollectorSnapshot& snapshot) {
    print_flows("flows", snapshot.flows);
    print_flows("targets", snapshot.targets);
    std::printf("sessions %zu\n", snapshot.sessions.size());
    for (const ActivitySession& session : snapshot.sessions) {
        std::printf("  #%llu %s sent=%llu received=%llu\n", static_cast<unsigned long long>(session.id),
                    narrow(session.application).c_str(), static_cast<unsigned long long>(session.bytesSent),
                    static_cast<unsigned long long>(session.bytesReceived));
    }
    std::printf("buckets %zu\n", snapshot.buckets.size());
    for (const TrafficBucket& bucket : snapshot.buckets) {
        std::printf("  %s second=+%llu sent=%llu received=%llu\n", narrow(bucket.application).c_str(),
                    static_cast<unsigned long long>(bucket.utcSecond - unix_second(story_origin)),
                    static_cast<unsigned long long>(bucket.bytesSent),
                    static_cast<unsigned long long>(bucket.bytesReceived));
    }
    std::printf("applications %zu\n", snapshot.applicationAggregates.size());
    for (const ApplicationAggregate& aggregate : snapshot.applicationAggregates) {
        std::printf("  %s sent=%llu received=%llu\n", narrow(aggregate.application).c_str(),
                    static_cast<unsigned long long>(aggregate.bytesSent),
                    static_cast<unsigned long long>(aggregate.bytesReceived));
    }
    const CollectorHealth& health = snapshot.health;
    std::printf(
        "health input=%llu dropped=%llu duplicates=%llu wfp events=%llu matches=%llu ambiguous=%llu "
        "unmatched=%llu conflicts=%llu\n",
        static_cast<unsigned long long>(health.inputEvents), static_cast<unsigned long long>(health.droppedEvents),
        static_cast<unsigned long long>(health.duplicateEvents), static_cast<unsigned long long>(health.wfpEvents),
        static_cast<unsigned long long>(health.wfpMatches), static_cast<unsigned long long>(health.wfpAmbiguous),
        static_cast<unsigned long long>(health.wfpUnmatched), static_cast<unsigned long long>(health.wfpConflicts));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel_pipeline_replay <story file>\n");
        return 2;
    }
    std::ifstream story(argv[1]);
    if (!story) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    StoryMachine machine;
    EventPipeline pipeline(ticks_per_second, 8192, machine.sources());
    pipeline.start();
    std::uint64_t sequence = 0;
    std::string line;
    for (int number = 1; std::getline(story, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        try {
            play(line, pipeline, machine, sequence);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "line %d: %s\n", number, error.what());
            return 1;
        }
    }
    pipeline.stop(machine.now_ms());
    const CollectorSnapshot snapshot = pipeline.snapshot();
    std::printf("== snapshot\n");
    print_snapshot(snapshot);
    std::printf("== compacted for the live stream\n");
    print_snapshot(compact_snapshot(snapshot, live_bucket_seconds));
    return 0;
}
