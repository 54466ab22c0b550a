// Measures one persistence step of the history writer with 1 000 and 10 000 live flows,
// steady (a few flows change) and churning (a third of the flows new at every step).
// Not a test: it prints its figures.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "agent/store/history_store.h"
#include "agent/store/history_writer.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

constexpr std::uint64_t origin = 133500000000000000;  // 2024-01-20
constexpr std::uint64_t second = 10000000;
constexpr std::size_t applications = 64;
constexpr int warm_up_steps = 3;
constexpr int measured_steps = 20;

NetworkFlow make_flow(std::uint64_t id) {
    NetworkFlow flow;
    flow.id = id;
    const auto application = static_cast<std::uint32_t>(id % applications);
    flow.process = {1000 + application, origin - 1000 * second};
    flow.application = L"file:c:\\programs\\app" + std::to_wstring(application) + L".exe";
    flow.local = make_ipv4_endpoint({10, 0, 0, 2}, static_cast<std::uint16_t>(1024 + id % 60000));
    flow.remote = make_ipv4_endpoint({93, 184, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)}, 443);
    flow.startedUtc100ns = origin + id * 1000;
    flow.bytesSent = 100;
    flow.bytesReceived = 1000;
    flow.unknownBytesSent = 100;
    flow.unknownBytesReceived = 1000;
    flow.accessedDomains = {L"host" + std::to_wstring(id % 500) + L".example.com"};
    return flow;
}

// One step's snapshot: `live` flows from `first_id`, of which every 50th has new bytes,
// the sessions of the applications and their buckets of the current second.
CollectorSnapshot make_snapshot(std::uint64_t first_id, std::size_t live, int step) {
    CollectorSnapshot snapshot;
    snapshot.health.etwActive = snapshot.health.snapshotAvailable = true;
    snapshot.health.lastSnapshotUtc100ns = origin + step * 2 * second;
    for (std::size_t index = 0; index < live; ++index) {
        NetworkFlow flow = make_flow(first_id + index);
        if (index % 50 == static_cast<std::size_t>(step) % 50) {
            flow.bytesReceived += 1000 * step;
            flow.unknownBytesReceived = flow.bytesReceived;
        }
        snapshot.flows.push_back(std::move(flow));
    }
    for (std::size_t application = 0; application < applications; ++application) {
        const ApplicationKey key = L"file:c:\\programs\\app" + std::to_wstring(application) + L".exe";
        ActivitySession session;
        session.id = application + 1;
        session.application = key;
        session.startedUtc100ns = origin;
        session.bytesSent = 1000 + step;
        snapshot.sessions.push_back(session);
        TrafficBucket bucket;
        bucket.application = key;
        bucket.utcSecond = unix_second(origin) + step * 2;
        bucket.bytesSent = 1000;
        snapshot.buckets.push_back(bucket);
        ProcessIdentity process;
        process.pid = 1000 + static_cast<std::uint32_t>(application);
        process.key = ProcessKey{process.pid, origin - 1000 * second};
        snapshot.processes.push_back(process);
    }
    return snapshot;
}

void run(std::size_t live, bool churning) {
    const fs::path folder =
        fs::temp_directory_path() / (L"vantrel-writer-benchmark-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder);
    std::vector<double> milliseconds;
    {
        HistoryStore store(folder / L"vantrel.db", StoreOpenMode::writer);
        HistoryWriter writer(store);
        std::uint64_t first_id = 1;
        for (int step = 0; step < warm_up_steps + measured_steps; ++step) {
            const CollectorSnapshot snapshot = make_snapshot(first_id, live, step);
            const auto start = std::chrono::steady_clock::now();
            writer.persist(snapshot, {});
            const auto end = std::chrono::steady_clock::now();
            if (step >= warm_up_steps) {
                milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            }
            if (churning) {
                first_id += live / 3;
            }
        }
    }
    fs::remove_all(folder);
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("%6zu flows, %-8s: median %8.2f ms, worst %8.2f ms per step\n", live, churning ? "churning" : "steady",
                milliseconds[milliseconds.size() / 2], milliseconds.back());
}

}  // namespace

int main() {
    for (const std::size_t live : {std::size_t{1000}, std::size_t{10000}}) {
        run(live, false);
        run(live, true);
    }
    return 0;
}
