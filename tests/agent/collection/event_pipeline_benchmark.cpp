// Measures the whole worker path of the event pipeline (post, identity-cache hit, DNS
// lookup, WFP match, reduction) at 10 000 hot flows with 0 and 1 000 held WFP
// identities, and the time to take and compact a snapshot of 10 000 flows. Not a test:
// it prints its figures.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "agent/collection/event_pipeline.h"
#include "agent/collection/snapshot_compaction.h"

namespace {

using namespace vantrel;

constexpr std::int64_t ticks_per_second = 10000000;
constexpr std::uint64_t utc_origin = 133500000000000000;
constexpr std::size_t flows = 10000;
constexpr std::size_t processes = 700;
constexpr std::uint64_t measured_events = 2000000;
constexpr std::int64_t event_step_100ns = 10;  // 2 s of event time in all: held identities never expire

ProcessIdentitySources machine() {
    return {
        [](std::uint32_t pid, std::uint32_t) {
            ProcessIdentity identity;
            identity.pid = pid;
            identity.start_status = IdentityStatus::ok;
            identity.key = ProcessKey{pid, utc_origin - 600000000};
            identity.image_path = IdentityField::read(L"C:\\Program Files\\Vendor\\Application" +
                                                      std::to_wstring(pid % 64) + L"\\bin\\application.exe");
            return identity;
        },
        [] { return std::int64_t{0}; },  // a frozen clock: every identity stays fresh
        [] { return utc_origin; },
    };
}

struct Stream {
    std::uint64_t sequence = 0;
    std::int64_t now = 0;  // ticks = 100 ns here

    NetworkEvent event(std::size_t number, bool closes = false) {
        now += event_step_100ns;
        NetworkEvent event;
        event.sequence = ++sequence;
        event.qpc_time = now;
        event.utc_time_100ns = static_cast<std::int64_t>(utc_origin) + now;
        const auto pid = 1000 + static_cast<std::uint32_t>(number % processes);
        event.process = {pid, 0};
        event.application_key = L"process:" + std::to_wstring(pid) + L":unknown-start";
        event.local = make_ipv4_endpoint({10, 0, 0, 2}, static_cast<std::uint16_t>(1024 + number));
        event.remote =
            make_ipv4_endpoint({20, static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number), 7}, 443);
        event.bytes = 64 + number % 1024;
        event.direction = static_cast<std::uint8_t>(number & 1);
        event.evidence = evidence_kernel_event;
        event.closes_connection = closes;
        return event;
    }
};

void post_all(EventPipeline& pipeline, Stream& stream, std::size_t count, std::size_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t number = (i * 7919 + offset) % flows;
        while (!pipeline.post(stream.event(number))) {
            std::this_thread::yield();  // the queue is full: the worker is the bottleneck being measured
        }
    }
    pipeline.flush();
}

void feed_correlation(EventPipeline& pipeline, std::size_t held) {
    for (std::size_t i = 0; i < flows; ++i) {
        const auto pid = 1000 + static_cast<std::uint32_t>(i % processes);
        DnsResolutionEvent answer{
            pid,
            static_cast<std::int64_t>(utc_origin),
            L"host" + std::to_wstring(i) + L".example.com",
            {make_ipv4_endpoint({20, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 7}, 0)}};
        pipeline.ingest_dns(std::move(answer));
    }
    for (std::size_t i = 0; i < held; ++i) {
        WfpIdentityEvent identity;
        identity.utc_time_100ns = utc_origin + 20000000;  // the end of the run: none expires
        identity.local = make_ipv4_endpoint({10, 0, 0, 3}, static_cast<std::uint16_t>(1024 + i));
        identity.remote =
            make_ipv4_endpoint({30, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 443);
        identity.image_path = L"C:\\Program Files\\Other\\other.exe";
        pipeline.ingest_wfp_identity(std::move(identity));
    }
}

double worker_events_per_second(std::size_t held) {
    EventPipeline pipeline(ticks_per_second, 8192, machine());
    feed_correlation(pipeline, held);
    pipeline.start();
    Stream stream;
    post_all(pipeline, stream, flows, 0);  // opens every flow
    const auto started = std::chrono::steady_clock::now();
    post_all(pipeline, stream, measured_events, 1);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    pipeline.stop(stream.now);
    return static_cast<double>(measured_events) / elapsed.count();
}

// Half the flows closed, so that compaction has records to fold.
double snapshot_milliseconds(bool compact) {
    EventPipeline pipeline(ticks_per_second, 8192, machine());
    pipeline.start();
    Stream stream;
    post_all(pipeline, stream, flows, 0);
    for (std::size_t number = 0; number < flows; number += 2) {
        while (!pipeline.post(stream.event(number, true))) {
            std::this_thread::yield();
        }
    }
    pipeline.flush();
    double best = 1e9;
    for (int run = 0; run < 20; ++run) {
        const auto started = std::chrono::steady_clock::now();
        CollectorSnapshot snapshot = pipeline.snapshot();
        if (compact) {
            snapshot = compact_snapshot(snapshot, live_bucket_seconds);
        }
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
        best = std::min(best, elapsed.count());
    }
    pipeline.stop(stream.now);
    return best;
}

}  // namespace

int main() {
    // The best of three runs: other load on the machine only ever slows a run down.
    std::printf("%14s %16s\n", "held WFP ids", "events/s");
    for (const std::size_t held : {0, 1000}) {
        double best = 0;
        for (int run = 0; run < 3; ++run) {
            best = std::max(best, worker_events_per_second(held));
        }
        std::printf("%14zu %16.0f\n", held, best);
        std::fflush(stdout);
    }
    std::printf("snapshot of %zu flows: %.2f ms; with compaction: %.2f ms\n", flows, snapshot_milliseconds(false),
                snapshot_milliseconds(true));
    return 0;
}
