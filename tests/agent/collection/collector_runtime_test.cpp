// The runtime's wiring, start and stop, and the trace's back-off, on a pretend machine.
#include "agent/collection/collector_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "reducer_events.h"
#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t queue_capacity = 64;
constexpr std::uint32_t browser_pid = 1234;  // the process of testing::traffic
constexpr std::uint64_t browser_start = testing::utc_origin - 600000000;
constexpr DWORD engine_unavailable = 1764;  // what the platform answers where it has no filtering engine
constexpr std::size_t passing_back_off_waits = 7;

const Endpoint table_remote = make_ipv4_endpoint({198, 51, 100, 7}, 443);
const EtwRunStatistics run_statistics{3, 4, 5, 6};

ProcessIdentity browser() {
    ProcessIdentity identity;
    identity.pid = browser_pid;
    identity.start_status = IdentityStatus::ok;
    identity.key = ProcessKey{browser_pid, browser_start};
    identity.image_path = IdentityField::read(L"C:\\Apps\\Browser.exe");
    return identity;
}

// One browser process holding one connection and the foreground window. Its process
// list can be made to fail; any thread may ask.
class PretendMachine final : public ConnectionTableReader, public ProcessSnapshotSource, public ForegroundSource {
public:
    std::vector<ConnectionRow> read_all() override {
        const std::lock_guard lock(mutex_);
        ++table_reads_;
        return {{protocol_tcp, 4, {L"10.0.0.2", 50001, 0}, {L"198.51.100.7", 443, 0}, browser_pid, 5, true}};
    }
    std::vector<ProcessIdentity> take_snapshot() override {
        std::function<void()> action;
        {
            const std::lock_guard lock(mutex_);
            ++process_lists_;
            if (process_list_fails_) {
                throw std::runtime_error("Process32FirstW failed");
            }
            action.swap(next_list_action_);
        }
        if (action) {
            action();
        }
        return {browser()};
    }
    ProcessIdentity identify(std::uint32_t) override { return browser(); }
    std::uint32_t foreground_process_id() override { return browser_pid; }

    // Runs `action` (once, without the lock) while the next process list is taken.
    void during_next_process_list(std::function<void()> action) {
        const std::lock_guard lock(mutex_);
        next_list_action_ = std::move(action);
    }
    void fail_process_list(bool fail) {
        const std::lock_guard lock(mutex_);
        process_list_fails_ = fail;
    }
    int table_reads() const {
        const std::lock_guard lock(mutex_);
        return table_reads_;
    }
    int process_lists() const {
        const std::lock_guard lock(mutex_);
        return process_lists_;
    }

private:
    mutable std::mutex mutex_;
    bool process_list_fails_ = false;
    std::function<void()> next_list_action_;
    int table_reads_ = 0;
    int process_lists_ = 0;
};

// A filtering platform without its engine, as under Wine: every open fails.
class AbsentFilteringEngine final : public WfpNetEventApi {
public:
    DWORD engine_open(const wchar_t*, UINT32, SEC_WINNT_AUTH_IDENTITY_W*, const FWPM_SESSION0*, HANDLE*) override {
        ++opens;
        return engine_unavailable;
    }
    DWORD engine_close(HANDLE) override { return ERROR_SUCCESS; }
    DWORD engine_get_option(HANDLE, FWPM_ENGINE_OPTION, FWP_VALUE0**) override { return ERROR_SUCCESS; }
    void free_memory(void**) override {}
    DWORD net_event_subscribe(HANDLE, const FWPM_NET_EVENT_SUBSCRIPTION0*, FWPM_NET_EVENT_CALLBACK4, void*,
                              HANDLE*) override {
        return ERROR_SUCCESS;
    }
    DWORD net_event_unsubscribe(HANDLE, HANDLE) override { return ERROR_SUCCESS; }

    std::atomic<int> opens{0};
};

// One run of a scripted trace session: it hands `events` kernel events to the network
// sink, then fails, as a session stopped from outside does, or lasts until the stop and
// reports `run_statistics`.
struct ScriptedRun {
    std::uint64_t events = 0;
    bool lasts_until_stop = false;
};

constexpr ScriptedRun working_run{1, true};
constexpr ScriptedRun failing_run{0, false};

// Stands in for the trace session: one scripted run per call, then `then` for every
// further run. Each run numbers its events from 1, as every new session run does, and
// they are 100-byte sends of the browser's connection.
class ScriptedTrace {
public:
    explicit ScriptedTrace(std::vector<ScriptedRun> script = {}, ScriptedRun then = working_run)
        : script_(std::move(script)), then_(then) {}

    TraceRunner runner() {
        return
            [this](HANDLE stop_event, NetworkEventSink network, DnsResolutionSink) { return run(stop_event, network); };
    }

    // Waits (in real time, for at most a generous bound) until a run lasting until the
    // stop has handed over its events.
    bool wait_until_running() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [this] { return in_progress_; });
    }
    int runs() const {
        const std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    EtwRunStatistics run(HANDLE stop_event, const NetworkEventSink& network) {
        ScriptedRun step = then_;
        std::int64_t first_ticks = 0;
        {
            const std::lock_guard lock(mutex_);
            if (static_cast<std::size_t>(runs_) < script_.size()) {
                step = script_[runs_];
            }
            first_ticks = testing::seconds(++runs_);
        }
        for (std::uint64_t sequence = 1; sequence <= step.events; ++sequence) {
            NetworkEvent event = testing::traffic(first_ticks + static_cast<std::int64_t>(sequence));
            event.sequence = sequence;
            network(std::move(event));
        }
        if (!step.lasts_until_stop) {
            throw std::runtime_error("Trace session ended before the stop");
        }
        {
            const std::lock_guard lock(mutex_);
            in_progress_ = true;
        }
        changed_.notify_all();
        WaitForSingleObject(stop_event, INFINITE);
        const std::lock_guard lock(mutex_);
        in_progress_ = false;
        return run_statistics;
    }

    const std::vector<ScriptedRun> script_;
    const ScriptedRun then_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int runs_ = 0;
    bool in_progress_ = false;
};

class CollectorRuntimeTest : public ::testing::Test {
protected:
    CollectorSources sources(ScriptedTrace& trace) {
        return {
            .trace_runner = trace.runner(),
            .net_events = engine_,
            .connection_tables = machine_,
            .processes = machine_,
            .foreground = machine_,
            .identities = {[](std::uint32_t, std::uint32_t) { return browser(); }, [] { return std::int64_t{0}; },
                           [] { return testing::utc_origin; }},
            .trace_clock = trace_clock_,
            .poll_clock = poll_clock_,
        };
    }

    static bool has_flow_to(const CollectorSnapshot& snapshot, const Endpoint& remote) {
        return std::ranges::any_of(snapshot.flows, [&](const NetworkFlow& flow) { return flow.remote == remote; });
    }

    PretendMachine machine_;
    AbsentFilteringEngine engine_;
    testing::FakeWaitClock trace_clock_{passing_back_off_waits};
    // The calibrator and the tracker do their first round at once, then wait for the stop.
    testing::FakeWaitClock poll_clock_{0};
};

TEST_F(CollectorRuntimeTest, RunForRefusesDurationWithoutStartingAnything) {
    ScriptedTrace trace;
    CollectorRuntime runtime(queue_capacity, sources(trace));
    for (const std::int64_t seconds : {std::int64_t{0}, std::int64_t{-1}}) {
        SCOPED_TRACE(seconds);
        try {
            runtime.run_for(seconds);
            FAIL() << "expected std::invalid_argument";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Collector duration must be positive");
        }
    }
    EXPECT_EQ(machine_.process_lists(), 0);
    EXPECT_EQ(engine_.opens, 0);
    EXPECT_EQ(trace.runs(), 0);
    EXPECT_TRUE(trace_clock_.pauses().empty());
}

TEST_F(CollectorRuntimeTest, RunForWaitsTheDurationThenReturnsTheStoppedSnapshot) {
    ScriptedTrace trace;
    CollectorRuntime runtime(queue_capacity, sources(trace));

    const CollectorSnapshot snapshot = runtime.run_for(2);

    EXPECT_EQ(trace_clock_.pauses(), std::vector<std::chrono::milliseconds>{2s});
    EXPECT_TRUE(has_flow_to(snapshot, table_remote));
    EXPECT_TRUE(
        std::ranges::all_of(snapshot.flows, [](const NetworkFlow& flow) { return flow.endedTicks.has_value(); }));
    EXPECT_FALSE(snapshot.health.etwActive);
    EXPECT_NO_THROW(runtime.start());  // stopped, so it starts again
}

TEST_F(CollectorRuntimeTest, StartWhileRunningIsRefused) {
    ScriptedTrace trace;
    CollectorRuntime runtime(queue_capacity, sources(trace));
    runtime.start();
    try {
        runtime.start();
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Collector is already running");
    }
}

TEST_F(CollectorRuntimeTest, EveryCollectorFeedsThePipeline) {
    ScriptedTrace trace;
    CollectorRuntime runtime(queue_capacity, sources(trace));
    runtime.start();
    ASSERT_TRUE(trace.wait_until_running());
    const CollectorHealth during = runtime.snapshot().health;
    EXPECT_TRUE(during.etwActive);
    EXPECT_EQ(during.etwEventsLost, 0u);  // a run's counts arrive only when it ends

    runtime.set_storage_available(true);
    runtime.stop();
    const CollectorSnapshot snapshot = runtime.snapshot();

    EXPECT_TRUE(has_flow_to(snapshot, testing::traffic(0).remote));  // from the trace
    EXPECT_TRUE(has_flow_to(snapshot, table_remote));                // from the calibration
    ASSERT_EQ(snapshot.foregroundIntervals.size(), 1u);
    EXPECT_EQ(snapshot.foregroundIntervals[0].process, (ProcessKey{browser_pid, browser_start}));
    EXPECT_TRUE(snapshot.foregroundIntervals[0].endedUtc100ns.has_value());  // closed by the stop
    const CollectorHealth& health = snapshot.health;
    EXPECT_FALSE(health.etwActive);
    EXPECT_EQ(health.etwEventsLost, run_statistics.events_lost);
    EXPECT_EQ(health.etwBuffersLost, run_statistics.buffers_lost);
    EXPECT_EQ(health.parseFailures, run_statistics.parse_failures);
    EXPECT_EQ(health.unsupportedEvents, run_statistics.unsupported_events);
    EXPECT_EQ(health.etwFailures, 0u);
    EXPECT_FALSE(health.wfpAvailable);
    EXPECT_EQ(engine_.opens, 1);
    EXPECT_TRUE(health.snapshotAvailable);
    EXPECT_NE(health.lastSnapshotUtc100ns, 0u);
    EXPECT_TRUE(health.storageAvailable);
}

TEST_F(CollectorRuntimeTest, StopIsIdempotentAndStartRunsEveryCollectorAgain) {
    ScriptedTrace trace;
    CollectorRuntime runtime(queue_capacity, sources(trace));
    runtime.stop();  // never started: nothing to do
    runtime.start();
    ASSERT_TRUE(trace.wait_until_running());
    runtime.stop();
    runtime.stop();

    runtime.start();
    ASSERT_TRUE(trace.wait_until_running());
    EXPECT_EQ(runtime.snapshot().health.etwEventsLost, run_statistics.events_lost);  // the first run's only
    runtime.stop();

    EXPECT_EQ(trace.runs(), 2);
    EXPECT_EQ(machine_.table_reads(), 2);
    EXPECT_EQ(engine_.opens, 2);
    EXPECT_EQ(runtime.snapshot().health.etwEventsLost, 2 * run_statistics.events_lost);
}

TEST_F(CollectorRuntimeTest, StopDuringStartStopsEverythingTheStartLaunched) {
    ScriptedTrace trace;
    CollectorRuntime runtime(queue_capacity, sources(trace));
    // The start's own process list comes before the tracker, the calibrator and the trace
    // are launched: a stop arriving then finds none of their threads yet.
    machine_.during_next_process_list([&runtime] { runtime.stop(); });

    runtime.start();

    EXPECT_FALSE(runtime.snapshot().health.etwActive);
    EXPECT_EQ(trace.runs(), 0);  // the trace's controller saw the stop before its first run
    // Had the start left its threads running, this start would be refused by the tracker.
    runtime.start();
    ASSERT_TRUE(trace.wait_until_running());
    runtime.stop();
    EXPECT_EQ(trace.runs(), 1);
}

TEST_F(CollectorRuntimeTest, PruneForgetsPersistedFlowsAndForegroundIntervals) {
    ScriptedTrace trace;
    CollectorRuntime runtime(queue_capacity, sources(trace));
    runtime.start();
    ASSERT_TRUE(trace.wait_until_running());
    runtime.stop();
    const CollectorSnapshot persisted = runtime.snapshot();
    ASSERT_FALSE(persisted.flows.empty());
    ASSERT_FALSE(persisted.foregroundIntervals.empty());

    runtime.prune(persisted, std::numeric_limits<std::uint64_t>::max());

    const CollectorSnapshot after = runtime.snapshot();
    EXPECT_TRUE(after.flows.empty());
    EXPECT_TRUE(after.foregroundIntervals.empty());
}

TEST_F(CollectorRuntimeTest, FailingTraceBacksOffDoublingUpToThirtySeconds) {
    ScriptedTrace trace({}, failing_run);
    CollectorRuntime runtime(queue_capacity, sources(trace));
    runtime.start();
    ASSERT_TRUE(trace_clock_.wait_until_held());  // the eighth failure's wait

    EXPECT_EQ(trace_clock_.pauses(), (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
    const CollectorHealth waiting = runtime.snapshot().health;
    EXPECT_FALSE(waiting.etwActive);
    EXPECT_EQ(waiting.etwFailures, 8u);
    EXPECT_EQ(waiting.etwRestartAttempts, 7u);  // one less while a wait is in progress
    EXPECT_NE(waiting.lastEtwFailureUtc100ns, 0u);

    runtime.stop();  // ends the held wait, which counts no restart

    const CollectorHealth stopped = runtime.snapshot().health;
    EXPECT_EQ(trace.runs(), 8);
    EXPECT_EQ(stopped.etwFailures, 8u);
    EXPECT_EQ(stopped.etwRestartAttempts, 7u);
    EXPECT_EQ(stopped.parseFailures, 0u);  // failed runs add no counts
    EXPECT_FALSE(stopped.etwActive);
}

// Every run numbers its events from 1: the numbers of the run before must not make the
// new run's events look like repeats.
TEST_F(CollectorRuntimeTest, ATraceRestartedAfterAnEarlyEndLosesNoEventAsARepeat) {
    constexpr std::uint64_t events_per_run = 500;
    ScriptedTrace trace({{events_per_run, false}, {events_per_run, true}});
    CollectorRuntime runtime(8192, sources(trace));
    runtime.start();
    ASSERT_TRUE(trace.wait_until_running());
    runtime.stop();

    const CollectorSnapshot snapshot = runtime.snapshot();
    EXPECT_EQ(snapshot.health.duplicateEvents, 0u);
    EXPECT_EQ(snapshot.health.etwFailures, 1u);
    const auto traced = std::ranges::find_if(
        snapshot.flows, [](const NetworkFlow& flow) { return flow.remote == testing::traffic(0).remote; });
    ASSERT_NE(traced, snapshot.flows.end());
    EXPECT_EQ(traced->bytesSent, 2 * events_per_run * 100);
}

// A run that delivered events was a working session, not one more failure in a row: the
// wait after its end starts the back-off again.
TEST_F(CollectorRuntimeTest, ARunThatDeliveredEventsStartsTheBackOffAgain) {
    ScriptedTrace trace({failing_run, failing_run, failing_run, {500, false}, failing_run});
    CollectorRuntime runtime(8192, sources(trace));
    runtime.start();
    ASSERT_TRUE(trace.wait_until_running());

    EXPECT_EQ(trace_clock_.pauses(), (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 1s, 2s}));
    const CollectorHealth health = runtime.snapshot().health;
    EXPECT_EQ(health.etwFailures, 5u);
    EXPECT_EQ(health.etwRestartAttempts, 5u);
    EXPECT_TRUE(health.etwActive);
}

TEST_F(CollectorRuntimeTest, FailedStartStopsWhatItStarted) {
    ScriptedTrace trace;
    CollectorRuntime runtime(queue_capacity, sources(trace));
    machine_.fail_process_list(true);
    try {
        runtime.start();
        FAIL() << "expected std::runtime_error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Process32FirstW failed");
    }
    EXPECT_EQ(engine_.opens, 0);
    EXPECT_EQ(trace.runs(), 0);

    // Had the failed start left anything running, this one would be refused.
    machine_.fail_process_list(false);
    runtime.start();
    ASSERT_TRUE(trace.wait_until_running());
    runtime.stop();
    EXPECT_TRUE(has_flow_to(runtime.snapshot(), table_remote));
}

}  // namespace
}  // namespace vantrel
