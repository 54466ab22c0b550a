// Measures one persistence step of the history writer with 1 000 and 10 000 live flows,
// steady (a few flows change) and churning (every step a third of the flows end and as
// many new ones start), on an empty database and on a copy of the query benchmark's
// synthetic month; on the month also the storage thread's upkeep, the first step of a
// rebuilt writer and its reopens after a failure (checked whole, and cheap); and the write
// calls a step makes to the log. Not a test: it prints its figures.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "agent/store/history_store.h"
#include "agent/store/rows/history_writer.h"
#include "agent/store/sqlite/wal_gathering_vfs.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t origin = 133624700000000000;  // 2024-06-10, just before the month's last flows
constexpr std::uint64_t second = 10000000;
constexpr std::size_t applications = 64;
constexpr int warm_up_steps = 3;
constexpr int measured_steps = 30;

void set_split(NetworkFlow& flow) {
    const bool foreground = flow.id % 2 == 0;
    flow.foregroundBytesSent = foreground ? flow.bytesSent : 0;
    flow.foregroundBytesReceived = foreground ? flow.bytesReceived : 0;
    flow.backgroundBytesSent = foreground ? 0 : flow.bytesSent;
    flow.backgroundBytesReceived = foreground ? 0 : flow.bytesReceived;
}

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
    // Every flow's traffic in the foreground or in the background, as the rollups of each
    // foreground filter see it.
    set_split(flow);
    flow.accessedDomains = {L"host" + std::to_wstring(id % 500) + L".example.com"};
    return flow;
}

// One step's snapshot: `live` flows from `first_id`, of which every 50th has new bytes and,
// when churning, the oldest `ending` carry their end; then the sessions of the
// applications, their buckets of the current second and their processes.
CollectorSnapshot make_snapshot(std::uint64_t first_id, std::size_t live, std::size_t ending, int step) {
    CollectorSnapshot snapshot;
    snapshot.health.etwActive = snapshot.health.snapshotAvailable = true;
    snapshot.health.lastSnapshotUtc100ns = origin + step * 2 * second;
    for (std::size_t index = 0; index < live; ++index) {
        NetworkFlow flow = make_flow(first_id + index);
        if (index % 50 == static_cast<std::size_t>(step) % 50) {
            flow.bytesReceived += 1000 * step;
            set_split(flow);
        }
        if (index < ending) {
            flow.endedUtc100ns = origin + step * 2 * second;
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

// Milliseconds the calling thread has run, in user and kernel mode: beside the wall time,
// a figure that other work on a shared machine barely moves.
double thread_milliseconds() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto units = [](const FILETIME& time) {
        return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    return (units(kernel) + units(user)) / 10000.0;
}

struct StepTime {
    double wall = 0;  // ms
    double cpu = 0;   // ms of this thread
};

StepTime time_of(const std::function<void()>& action) {
    const double cpu = thread_milliseconds();
    const auto start = Clock::now();
    action();
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), thread_milliseconds() - cpu};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print_steps(const char* what, const std::vector<StepTime>& steps) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const StepTime& step : steps) {
        wall.push_back(step.wall);
        cpu.push_back(step.cpu);
    }
    std::printf("  %-40s median %8.2f ms, worst %8.2f ms per step (thread time: median %8.2f ms)\n", what, median(wall),
                *std::max_element(wall.begin(), wall.end()), median(cpu));
    std::fflush(stdout);
}

// A database of its own for one run: a new one, or a copy of `month` when given.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::optional<fs::path>& month)
        : folder_(fs::temp_directory_path() / (L"vantrel-writer-benchmark-" + std::to_wstring(GetCurrentProcessId()))) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        if (month) {
            fs::copy_file(*month, path());
        }
    }
    ~ScratchDatabase() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path path() const { return folder_ / L"vantrel.db"; }

private:
    fs::path folder_;
};

void run(const std::optional<fs::path>& month, std::size_t live, bool churning) {
    const ScratchDatabase database(month);
    HistoryStore store(database.path(), StoreOpenMode::writer);
    std::vector<StepTime> steps;
    LogWriteCounts measured_writes;
    {
        HistoryWriter writer(store);
        std::uint64_t first_id = 1;
        for (int step = 0; step < warm_up_steps + measured_steps; ++step) {
            const CollectorSnapshot snapshot = make_snapshot(first_id, live, churning ? live / 3 : 0, step);
            const LogWriteCounts writes_before = WalGatheringVfs::for_writers().log_write_counts();
            const StepTime taken = time_of([&] { writer.persist(snapshot, {}); });
            if (step >= warm_up_steps) {
                steps.push_back(taken);
                const LogWriteCounts writes_after = WalGatheringVfs::for_writers().log_write_counts();
                measured_writes.requested += writes_after.requested - writes_before.requested;
                measured_writes.issued += writes_after.issued - writes_before.issued;
            }
            if (churning) {
                first_id += live / 3;
            }
        }
    }
    const std::string what = std::to_string(live) + " flows, " + (churning ? "churning" : "steady");
    print_steps(what.c_str(), steps);
    std::printf("  %-40s SQLite asked %8.1f, the file got %8.1f per step\n", "  log write calls",
                static_cast<double>(measured_writes.requested) / measured_steps,
                static_cast<double>(measured_writes.issued) / measured_steps);

    if (month && live == 10000 && !churning) {
        // The storage thread's writer after a failure, or the shutdown's: it has seen none of
        // the flows the collector still holds.
        std::vector<StepTime> rebuilt;
        for (int run = 0; run < 5; ++run) {
            HistoryWriter writer(store);
            const CollectorSnapshot snapshot = make_snapshot(1, live, 0, warm_up_steps + measured_steps + run);
            rebuilt.push_back(time_of([&] { writer.persist(snapshot, {}); }));
        }
        print_steps("10000 flows, first step of a new writer", rebuilt);
        // The upkeep of every 150th step: five minutes of the oldest history pruned, and the
        // log checkpointed.
        const std::int64_t oldest = store.query_int64("SELECT min(ended_utc_100ns) FROM network_flow;");
        const auto cutoff = static_cast<std::uint64_t>(oldest) + 300 * second;
        const StepTime prune = time_of([&] { store.prune(cutoff, unix_second(cutoff)); });
        const StepTime checkpoint = time_of([&] { store.checkpoint(); });
        std::printf("  %-40s %8.2f ms (thread time %8.2f ms), then checkpoint %8.2f ms\n", "upkeep: prune 5 minutes",
                    prune.wall, prune.cpu, checkpoint.wall);
    }
}

// What the storage thread spends to reopen the database after a failure, before it tries a
// step: an open that checks the whole file and brings the rollups up to date, or the cheap
// one it makes once this run has checked the file; each followed by the retention it applies
// (here with nothing old enough to go: the month lies in the past, and the real clock's
// cutoff would delete it all at the first reopen).
void time_reopens(const fs::path& month) {
    const ScratchDatabase database(month);
    { HistoryStore prepared(database.path(), StoreOpenMode::writer); }
    for (const auto& [what, mode] : {std::pair{"reopen after a failure, checked", StoreOpenMode::writer},
                                     std::pair{"reopen after a failure, cheap", StoreOpenMode::unchecked_writer}}) {
        std::vector<StepTime> reopens;
        for (int run = 0; run < 5; ++run) {
            reopens.push_back(time_of([&, mode = mode] {
                HistoryStore store(database.path(), mode);
                store.prune(0, 0);
            }));
        }
        print_steps(what, reopens);
    }
}

}  // namespace

// Argument: the folder of the query benchmark's 30-day database (its "30-days" folder);
// without it, or when it holds no database, only the empty database is measured.
int main(int argc, char** argv) {
    std::optional<fs::path> month;
    if (argc > 1 && fs::exists(fs::path(argv[1]) / L"vantrel.db")) {
        month = fs::path(argv[1]) / L"vantrel.db";
    }
    std::vector<std::optional<fs::path>> databases = {std::nullopt};
    if (month) {
        databases.push_back(month);
    }
    for (const std::optional<fs::path>& database : databases) {
        std::printf("%s\n", database ? "on a copy of the synthetic month" : "on a new database");
        for (const std::size_t live : {std::size_t{1000}, std::size_t{10000}}) {
            run(database, live, false);
            run(database, live, true);
        }
        if (database) {
            time_reopens(*database);
        }
    }
    return 0;
}
