// Measures the whole worker path of the event pipeline (post, identity-cache hit, DNS
// lookup, WFP match, reduction) at 10 000 hot flows with 0 and 1 000 held WFP
// identities, then with a DNS answer arriving every 1 000 events, the time to take and
// compact a snapshot of 10 000 flows, both fresh and refilled, the worker's rate while
// fresh snapshots are taken, and calibrations of 10 000 and 50 000
// connection-table rows through the real calibrator and pipeline. Not a test: it
// prints its figures.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/collection/event_pipeline.h"
#include "agent/collection/snapshot_calibrator.h"
#include "agent/collection/snapshot_compaction.h"
#include "agent/collection/wfp_correlation.h"
#include "agent/identity/time_base.h"

namespace {

using namespace vantrel;

constexpr std::int64_t ticks_per_second = 10000000;
constexpr std::uint64_t utc_origin = 133500000000000000;
constexpr std::size_t flows = 10000;
constexpr std::size_t processes = 700;
constexpr std::size_t queue_capacity = 8192;
constexpr std::uint64_t measured_events = 2000000;
constexpr std::int64_t event_step_100ns = 10;  // under 3 s of event time in all: held identities never expire

ProcessIdentity process_identity(std::uint32_t pid) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.start_status = IdentityStatus::ok;
    identity.key = ProcessKey{pid, utc_origin - 600000000};
    identity.image_path = IdentityField::read(L"C:\\Program Files\\Vendor\\Application" + std::to_wstring(pid % 64) +
                                              L"\\bin\\application.exe");
    return identity;
}

ProcessIdentitySources machine() {
    return {
        [](std::uint32_t pid, std::uint32_t) { return process_identity(pid); },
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

DnsResolutionEvent answer_for(std::size_t flow) {
    const auto pid = 1000 + static_cast<std::uint32_t>(flow % processes);
    return {pid,
            static_cast<std::int64_t>(utc_origin),
            L"host" + std::to_wstring(flow) + L".example.com",
            {make_ipv4_endpoint({20, static_cast<std::uint8_t>(flow >> 8), static_cast<std::uint8_t>(flow), 7}, 0)}};
}

// Posts `count` events made by `make` and returns the seconds the worker took for them.
// The events are made beforehand, one queue's worth at a time into an empty queue, so
// that neither making them nor a producer spinning on a full queue (and on the heap) is
// measured. With `answer_every`, a DNS answer for a hot flow's address (made beforehand
// too) arrives after every that many events, so that the names kept for it are looked
// up again.
template <typename Make>
double post_all(EventPipeline& pipeline, std::size_t count, Make make, std::size_t answer_every = 0) {
    std::chrono::duration<double> elapsed{0};
    std::vector<NetworkEvent> chunk;
    std::vector<DnsResolutionEvent> answers;
    for (std::size_t done = 0; done < count;) {
        chunk.clear();
        answers.clear();
        for (; chunk.size() < queue_capacity && done < count; ++done) {
            if (answer_every != 0 && chunk.size() % answer_every == 0) {
                answers.push_back(answer_for(done * 7919 % flows));
            }
            chunk.push_back(make(done));
        }
        auto answer = answers.begin();
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (!pipeline.post(std::move(chunk[i]))) {
                std::fprintf(stderr, "an event was dropped\n");
                std::exit(1);
            }
            if (answer_every != 0 && i % answer_every == 0) {
                pipeline.ingest_dns(std::move(*answer++));
            }
        }
        pipeline.flush();
        elapsed += std::chrono::steady_clock::now() - started;
    }
    return elapsed.count();
}

// Opens every flow once.
void open_flows(EventPipeline& pipeline, Stream& stream) {
    post_all(pipeline, flows, [&](std::size_t number) { return stream.event(number); });
}

void feed_correlation(EventPipeline& pipeline, std::size_t held) {
    for (std::size_t i = 0; i < flows; ++i) {
        pipeline.ingest_dns(answer_for(i));
    }
    for (std::size_t i = 0; i < held; ++i) {
        WfpIdentityEvent identity;
        identity.utc_time_100ns = utc_origin + 20000000;  // within the run: none expires
        identity.local = make_ipv4_endpoint({10, 0, 0, 3}, static_cast<std::uint16_t>(1024 + i));
        identity.remote =
            make_ipv4_endpoint({30, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}, 443);
        identity.image_path = L"C:\\Program Files\\Other\\other.exe";
        pipeline.ingest_wfp_identity(std::move(identity));
    }
}

double worker_events_per_second(std::size_t held, std::uint64_t events, std::size_t answer_every) {
    EventPipeline pipeline(ticks_per_second, queue_capacity, machine());
    feed_correlation(pipeline, held);
    pipeline.start();
    Stream stream;
    open_flows(pipeline, stream);
    const auto next = [&](std::size_t i) { return stream.event((i * 7919 + 1) % flows); };
    // Until the recent observations reach their limit the worker mostly grows their list,
    // which a long-running agent does once.
    post_all(pipeline, max_recent_observations, next);
    const double elapsed = post_all(pipeline, events, next, answer_every);
    pipeline.stop(stream.now);
    return static_cast<double>(events) / elapsed;
}

struct SnapshotFigures {
    double snapshot_ms = 1e9;
    double compaction_ms = 1e9;
    double both_ms = 1e9;  // best of the sums, not the sum of the bests

    void add(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point taken,
             std::chrono::steady_clock::time_point compacted) {
        using Milliseconds = std::chrono::duration<double, std::milli>;
        snapshot_ms = std::min(snapshot_ms, Milliseconds(taken - started).count());
        compaction_ms = std::min(compaction_ms, Milliseconds(compacted - taken).count());
        both_ms = std::min(both_ms, Milliseconds(compacted - started).count());
    }
};

void check_compaction(const CollectorSnapshot& compact) {
    if (compact.flows.size() != flows) {  // the open half, and one record per closed flow
        std::fprintf(stderr, "unexpected compaction: %zu flows\n", compact.flows.size());
        std::exit(1);
    }
}

// Cold: a fresh snapshot compacted into a fresh result, as a one-off request takes them.
// Steady: the once-a-second stream's way, one snapshot, compactor and result refilled.
struct SnapshotRuns {
    SnapshotFigures cold;
    SnapshotFigures steady;
};

// Half the flows closed, so that compaction has records to fold; every flow carries the
// name its process resolved.
SnapshotRuns snapshot_figures() {
    EventPipeline pipeline(ticks_per_second, queue_capacity, machine());
    feed_correlation(pipeline, 0);
    pipeline.start();
    Stream stream;
    open_flows(pipeline, stream);
    post_all(pipeline, flows / 2, [&](std::size_t i) { return stream.event(2 * i, true); });
    SnapshotRuns runs;
    for (int run = 0; run < 20; ++run) {
        const auto started = std::chrono::steady_clock::now();
        CollectorSnapshot snapshot = pipeline.snapshot();
        const auto taken = std::chrono::steady_clock::now();
        const CollectorSnapshot compact = compact_snapshot(std::move(snapshot), live_bucket_seconds);
        runs.cold.add(started, taken, std::chrono::steady_clock::now());
        check_compaction(compact);
    }
    CollectorSnapshot snapshot;
    CollectorSnapshot compact;
    SnapshotCompactor compactor;
    for (int run = 0; run < 21; ++run) {
        const auto started = std::chrono::steady_clock::now();
        pipeline.snapshot(snapshot);
        const auto taken = std::chrono::steady_clock::now();
        compactor.compact(snapshot, live_bucket_seconds, compact);
        if (run != 0) {  // the first run fills the storage that the others reuse
            runs.steady.add(started, taken, std::chrono::steady_clock::now());
        }
        check_compaction(compact);
    }
    pipeline.stop(stream.now);
    return runs;
}

// The worker's rate at 10 000 hot flows while another thread takes fresh snapshots (by
// value) back to back: the time each snapshot holds the reducer is time the worker
// cannot reduce.
double worker_events_per_second_under_snapshots(std::uint64_t events) {
    EventPipeline pipeline(ticks_per_second, queue_capacity, machine());
    feed_correlation(pipeline, 0);
    pipeline.start();
    Stream stream;
    open_flows(pipeline, stream);
    const auto next = [&](std::size_t i) { return stream.event((i * 7919 + 1) % flows); };
    post_all(pipeline, max_recent_observations, next);
    pipeline.snapshot();  // as a caller that takes them now and then
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const CollectorSnapshot snapshot = pipeline.snapshot();
        }
    });
    const double elapsed = post_all(pipeline, events, next);
    done = true;
    reader.join();
    pipeline.stop(stream.now);
    return static_cast<double>(events) / elapsed;
}

// A machine of `row_count` established connections spread over `processes` processes,
// every process identified.
class ConnectionMachine final : public ConnectionTableReader, public ProcessSnapshotSource {
public:
    explicit ConnectionMachine(std::size_t row_count) {
        for (std::size_t i = 0; i < row_count; ++i) {
            const std::wstring remote = L"20." + std::to_wstring(i >> 16 & 255) + L"." + std::to_wstring(i >> 8 & 255) +
                                        L"." + std::to_wstring(i & 255);
            rows_.push_back({protocol_tcp,
                             4,
                             {L"10.0.0.2", static_cast<std::uint16_t>(1024 + i % 60000), 0},
                             {remote, 443, 0},
                             static_cast<std::uint32_t>(1000 + i % processes),
                             5,
                             true});
        }
        for (std::uint32_t pid = 1000; pid < 1000 + processes; ++pid) {
            processes_.push_back(process_identity(pid));
        }
    }

    std::vector<ConnectionRow> read_all() override { return rows_; }
    std::vector<ProcessIdentity> take_snapshot() override { return processes_; }
    ProcessIdentity identify(std::uint32_t pid) override { return process_identity(pid); }

    const std::vector<ConnectionRow>& rows() const { return rows_; }

private:
    std::vector<ConnectionRow> rows_;
    std::vector<ProcessIdentity> processes_;
};

struct CalibrationFigures {
    double first_ms = 0;           // the calibration that finds every connection new
    double later_ms = 1e9;         // the best of those that find them again
    double worker_first_ms = 0;    // of the first, the worker's part: reducing the rows
    double worker_later_ms = 1e9;  // of the later ones, the same
    std::uint64_t dropped = 0;
    std::size_t flows = 0;
};

// Times a first run of `run` and the best of `runs` more, each after an untimed `prepare`.
template <typename Prepare, typename Run>
void time_runs(int runs, double& first_ms, double& later_ms, Prepare prepare, Run run) {
    for (int i = 0; i <= runs; ++i) {
        prepare();
        const auto started = std::chrono::steady_clock::now();
        run();
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (i == 0) {
            first_ms = elapsed;
        } else {
            later_ms = std::min(later_ms, elapsed);
        }
    }
}

// Calibrations through the real calibrator and pipeline (its queue at the runtime's
// bound), each timed until the worker has reduced all it was handed; then, on a fresh
// pipeline, the same events handed over ready-made, which times the worker alone.
CalibrationFigures calibration_figures(std::size_t row_count) {
    const TimeBase time_base;
    ConnectionMachine tables(row_count);
    CalibrationFigures figures;
    {
        EventPipeline pipeline(time_base.anchor().qpc_frequency, queue_capacity, machine());
        SnapshotCalibrator calibrator(pipeline, time_base, 5000, 500, tables, tables);
        pipeline.start();
        time_runs(
            3, figures.first_ms, figures.later_ms, [] {}, [&] { calibrator.calibrate(); });
        const CollectorSnapshot snapshot = pipeline.snapshot();
        figures.dropped = snapshot.health.droppedEvents;
        figures.flows = snapshot.flows.size();
        pipeline.stop(time_base.capture_now().qpc);
    }
    EventPipeline pipeline(time_base.anchor().qpc_frequency, queue_capacity, machine());
    pipeline.start();
    std::vector<NetworkEvent> events;
    time_runs(
        3, figures.worker_first_ms, figures.worker_later_ms,
        [&] {
            events = SnapshotCalibrator::rows_to_events(tables.rows(), time_base.capture_now(),
                                                        [&](std::uint32_t pid) { return tables.identify(pid); });
        },
        [&] { pipeline.post_calibration(std::move(events)); });
    pipeline.stop(time_base.capture_now().qpc);
    return figures;
}

}  // namespace

// An optional argument replaces the number of measured events (2 000 000); beyond about
// 6 500 000 the held identities expire before the end.
int main(int argc, char** argv) {
    const std::uint64_t events = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : measured_events;
    // The best of three runs: other load on the machine only ever slows a run down.
    std::printf("%14s %22s %16s\n", "held WFP ids", "DNS answer every", "events/s");
    for (const auto& [held, answer_every] : {std::pair<std::size_t, std::size_t>{0, 0}, {1000, 0}, {1000, 1000}}) {
        double best = 0;
        for (int run = 0; run < 3; ++run) {
            best = std::max(best, worker_events_per_second(held, events, answer_every));
        }
        std::printf("%14zu %22s %16.0f\n", held, answer_every == 0 ? "-" : std::to_string(answer_every).c_str(), best);
        std::fflush(stdout);
    }
    const SnapshotRuns runs = snapshot_figures();
    for (const auto& [name, figures] : {std::pair{"cold", runs.cold}, std::pair{"steady", runs.steady}}) {
        std::printf("%zu flows, %s: snapshot %.2f ms, compaction %.2f ms, both %.2f ms\n", flows, name,
                    figures.snapshot_ms, figures.compaction_ms, figures.both_ms);
    }
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        best = std::max(best, worker_events_per_second_under_snapshots(events / 4));
    }
    std::printf("%zu flows, fresh snapshots taken back to back: the worker reduces %.0f events/s\n", flows, best);
    for (const std::size_t rows : {std::size_t{10000}, std::size_t{50000}}) {
        const CalibrationFigures figures = calibration_figures(rows);
        std::printf(
            "calibration of %zu rows: first %.1f ms, later %.1f ms; the worker's part first %.1f ms, later"
            " %.1f ms (%.0f events/s); %zu flows, %llu dropped\n",
            rows, figures.first_ms, figures.later_ms, figures.worker_first_ms, figures.worker_later_ms,
            static_cast<double>(rows) / (figures.worker_later_ms / 1000), figures.flows,
            static_cast<unsigned long long>(figures.dropped));
        std::fflush(stdout);
    }
    return 0;
}
