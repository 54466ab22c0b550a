#include "agent/collection/event_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "first_allocation_hook.h"
#include "reducer_events.h"

namespace vantrel {
namespace {

using testing::browser_key;
using testing::closing;
using testing::opening;
using testing::seconds;
using testing::traffic;
using testing::utc_at;
using testing::utc_origin;

constexpr std::uint32_t browser_pid = 1234;
constexpr std::uint64_t browser_start = utc_origin - 600000000;  // a minute before tick 0
constexpr std::int64_t second_100ns = 10000000;

ProcessIdentity identified(std::uint32_t pid, std::uint64_t start, const wchar_t* path) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.start_status = IdentityStatus::ok;
    identity.key = ProcessKey{pid, start};
    if (path != nullptr) {
        identity.image_path = IdentityField::read(path);
    }
    return identity;
}

WfpIdentityEvent wfp_identity(std::int64_t ticks, const wchar_t* path) {
    const NetworkEvent event = traffic(ticks);
    WfpIdentityEvent identity;
    identity.utc_time_100ns = utc_at(ticks);
    identity.local = event.local;
    identity.remote = event.remote;
    identity.protocol = event.protocol;
    identity.image_path = path;
    identity.allowed = true;
    return identity;
}

DnsResolutionEvent dns_answer(std::int64_t utc_100ns, std::wstring name, std::vector<Endpoint> addresses) {
    return DnsResolutionEvent{browser_pid, utc_100ns, std::move(name), std::move(addresses)};
}

// A pretend machine whose processes and clocks the test sets; a gate can hold the
// worker inside its first identity query so that the test controls the queue.
class EventPipelineTest : public ::testing::Test {
protected:
    ProcessIdentitySources sources() {
        return {
            [this](std::uint32_t pid, std::uint32_t) {
                std::unique_lock lock(gate_mutex_);
                if (gate_closed_) {
                    worker_inside_ = true;
                    gate_changed_.notify_all();
                    gate_changed_.wait(lock, [this] { return !gate_closed_; });
                }
                if (const auto found = processes_.find(pid); found != processes_.end()) {
                    return found->second;
                }
                ProcessIdentity gone;
                gone.pid = pid;
                gone.start_status = IdentityStatus::not_found;
                gone.image_path.status = IdentityStatus::not_found;
                return gone;
            },
            [this] { return steady_ns_.load(); },
            [this] { return system_utc_100ns_.load(); },
        };
    }

    void close_gate() {
        std::lock_guard lock(gate_mutex_);
        gate_closed_ = true;
    }
    void wait_for_worker_at_gate() {
        std::unique_lock lock(gate_mutex_);
        gate_changed_.wait(lock, [this] { return worker_inside_; });
    }
    void open_gate() {
        std::lock_guard lock(gate_mutex_);
        gate_closed_ = false;
        gate_changed_.notify_all();
    }

    // Starts the pipeline, hands it the events and stops it, which reduces them all.
    CollectorSnapshot run(const std::vector<NetworkEvent>& events, std::int64_t stop_ticks = seconds(1000)) {
        pipeline_.start();
        for (const NetworkEvent& event : events) {
            EXPECT_TRUE(pipeline_.post(event));
        }
        pipeline_.stop(stop_ticks);
        return pipeline_.snapshot();
    }

    ApplicationKey browser_file_key() const { return make_application_key(processes_.at(browser_pid)); }

    std::map<std::uint32_t, ProcessIdentity> processes_{
        {browser_pid, identified(browser_pid, browser_start, L"C:\\Apps\\Browser.exe")}};
    std::atomic<std::int64_t> steady_ns_{1'000'000'000};
    std::atomic<std::uint64_t> system_utc_100ns_{utc_origin};
    std::mutex gate_mutex_;
    std::condition_variable gate_changed_;
    bool gate_closed_ = false;
    bool worker_inside_ = false;
    EventPipeline pipeline_{testing::ticks_per_second, 8192, sources()};
};

TEST_F(EventPipelineTest, RefusesZeroCapacityAndSecondStart) {
    try {
        EventPipeline pipeline(testing::ticks_per_second, 0, sources());
        FAIL() << "a capacity of 0 was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Queue capacity must be positive");
    }
    pipeline_.start();
    try {
        pipeline_.start();
        FAIL() << "a second start was accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Event pipeline is already running");
    }
}

TEST_F(EventPipelineTest, PostWhileNotRunningIsRefusedAndCountsNothing) {
    EXPECT_FALSE(pipeline_.post(traffic(0)));
    pipeline_.start();
    pipeline_.stop(0);
    EXPECT_FALSE(pipeline_.post(traffic(0)));
    const CollectorSnapshot snapshot = pipeline_.snapshot();
    EXPECT_EQ(snapshot.health.inputEvents, 0u);
    EXPECT_EQ(snapshot.health.droppedEvents, 0u);
    EXPECT_TRUE(snapshot.flows.empty());
}

TEST_F(EventPipelineTest, FullQueueDropsTheNewestEventAndCountsIt) {
    EventPipeline pipeline(testing::ticks_per_second, 1, sources());
    close_gate();
    pipeline.start();
    ASSERT_TRUE(pipeline.post(traffic(0)));
    wait_for_worker_at_gate();

    EXPECT_TRUE(pipeline.post(traffic(seconds(1))));
    EXPECT_FALSE(pipeline.post(traffic(seconds(2))));
    const CollectorHealth busy = pipeline.snapshot().health;
    EXPECT_EQ(busy.inputEvents, 3u);
    EXPECT_EQ(busy.droppedEvents, 1u);
    EXPECT_EQ(busy.queueDepth, 1u);
    EXPECT_EQ(busy.queuePeak, 1u);

    open_gate();
    pipeline.stop(seconds(100));
    const CollectorSnapshot done = pipeline.snapshot();
    ASSERT_EQ(done.flows.size(), 1u);
    EXPECT_EQ(done.flows[0].bytesSent, 200u);
    EXPECT_EQ(done.health.queueDepth, 0u);
}

TEST_F(EventPipelineTest, StopReducesEveryQueuedEventBeforeClosingFlows) {
    close_gate();
    pipeline_.start();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pipeline_.post(traffic(seconds(i))));
    }
    wait_for_worker_at_gate();
    std::thread stopper([this] { pipeline_.stop(seconds(100)); });
    open_gate();
    stopper.join();

    const CollectorSnapshot snapshot = pipeline_.snapshot();
    ASSERT_EQ(snapshot.flows.size(), 1u);
    EXPECT_EQ(snapshot.flows[0].bytesSent, 500u);
    EXPECT_EQ(snapshot.flows[0].endedTicks, seconds(100));
    EXPECT_TRUE(snapshot.flows[0].missingEnd);
}

// A failure on the worker's thread outside the reduction of one event must not end the
// process: it ends the worker, and from then on the pipeline counts every event it can
// no longer reduce as dropped, and nobody waits for the worker in vain.
TEST_F(EventPipelineTest, AWorkerThatFailsEndsAndEveryEventItCannotReduceIsCountedAsDropped) {
    std::mutex clock_mutex;
    std::condition_variable clock_changed;
    bool worker_waiting_on_clock = false;
    bool clock_fails = false;
    ProcessIdentitySources failing_clock = sources();
    // The idle worker reads the system clock first; here it waits until the clock fails.
    failing_clock.system_now_utc_100ns = [&]() -> std::uint64_t {
        std::unique_lock lock(clock_mutex);
        worker_waiting_on_clock = true;
        clock_changed.notify_all();
        clock_changed.wait(lock, [&] { return clock_fails; });
        throw std::runtime_error("The system clock failed");
    };
    EventPipeline pipeline(testing::ticks_per_second, 64, failing_clock);
    pipeline.start();
    {
        std::unique_lock lock(clock_mutex);
        ASSERT_TRUE(clock_changed.wait_for(lock, std::chrono::seconds(30), [&] { return worker_waiting_on_clock; }));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pipeline.post(traffic(seconds(i))));
    }
    {
        std::lock_guard lock(clock_mutex);
        clock_fails = true;
    }
    clock_changed.notify_all();

    pipeline.flush();  // returns once the worker has ended, with the three events unreduced
    EXPECT_FALSE(pipeline.post(traffic(seconds(3))));
    pipeline.stop(seconds(100));

    const CollectorSnapshot snapshot = pipeline.snapshot();
    EXPECT_TRUE(snapshot.flows.empty());
    EXPECT_EQ(snapshot.health.inputEvents, 4u);
    EXPECT_EQ(snapshot.health.droppedEvents, 4u);
    EXPECT_EQ(snapshot.health.queueDepth, 0u);
}

TEST_F(EventPipelineTest, CompletesIdentityOnlyWhereTheEventLacksIt) {
    NetworkEvent kernel = traffic(0);
    kernel.process = {4, 0};
    kernel.application_key = L"process:4:unknown-start";
    kernel.remote.port = 1;

    NetworkEvent provisional = traffic(0);
    provisional.application_key = L"process:1234:unknown-start";
    provisional.remote.port = 2;

    NetworkEvent already_known = traffic(0);
    already_known.process = {browser_pid, browser_start + 1};
    already_known.application_key = L"file:c:\\elsewhere\\tool.exe";
    already_known.remote.port = 3;

    const CollectorSnapshot snapshot = run({kernel, provisional, already_known});
    ASSERT_EQ(snapshot.flows.size(), 3u);
    EXPECT_EQ(snapshot.flows[0].application, L"system:kernel");
    EXPECT_EQ(snapshot.flows[1].application, browser_file_key());
    EXPECT_EQ(snapshot.flows[1].process, (ProcessKey{browser_pid, browser_start}));
    EXPECT_EQ(snapshot.flows[1].attributionEvidence, evidence_kernel_event | evidence_image_path);
    EXPECT_EQ(snapshot.flows[2].application, L"file:c:\\elsewhere\\tool.exe");
    EXPECT_EQ(snapshot.flows[2].process, (ProcessKey{browser_pid, browser_start + 1}));
}

TEST_F(EventPipelineTest, SetsForegroundStateFromTheForegroundProcess) {
    const struct {
        std::optional<std::uint32_t> foreground;
        std::uint8_t expected;
    } cases[] = {{std::nullopt, foreground_unknown}, {browser_pid, foreground_active}, {99, foreground_background}};
    std::int64_t ticks = 0;
    for (const auto& c : cases) {
        pipeline_.set_foreground_process(c.foreground);
        const CollectorSnapshot snapshot = run({traffic(ticks += seconds(100))}, ticks);
        EXPECT_EQ(snapshot.flows.back().lastForegroundState, c.expected);
    }
}

TEST_F(EventPipelineTest, SnapshotCountsWhatItHoldsAndHasNoForegroundIntervals) {
    NetworkEvent mailer = traffic(seconds(1));
    mailer.process = {77, 5};
    mailer.application_key = testing::mailer_key;
    pipeline_.set_wfp_status(true, false);
    pipeline_.add_etw_statistics({1, 2, 3, 4});
    const CollectorSnapshot snapshot = run({traffic(0), mailer});
    EXPECT_TRUE(snapshot.foregroundIntervals.empty());
    EXPECT_EQ(snapshot.health.hotFlowCount, snapshot.flows.size());
    EXPECT_EQ(snapshot.health.hotTargetCount, snapshot.targets.size());
    EXPECT_EQ(snapshot.health.liveApplicationCount, snapshot.applicationAggregates.size());
    EXPECT_EQ(snapshot.health.liveApplicationCount, 2u);
    EXPECT_EQ(snapshot.health.inputEvents, 2u);
    EXPECT_TRUE(snapshot.health.wfpAvailable);
    EXPECT_EQ(snapshot.health.etwEventsLost + snapshot.health.etwBuffersLost + snapshot.health.parseFailures +
                  snapshot.health.unsupportedEvents,
              10u);
}

// A snapshot kept by its caller is written over whole, whatever it held before.
TEST_F(EventPipelineTest, RefilledSnapshotEqualsAFreshOne) {
    CollectorSnapshot kept;
    kept.flows.resize(5);
    kept.flows[3].accessedDomains = {L"old.example"};
    kept.sessions.resize(4);
    kept.buckets.resize(3);
    kept.processes.resize(6);
    kept.foregroundIntervals.resize(2);
    kept.targets.resize(1);
    kept.applicationAggregates.resize(7);
    kept.health.queuePeak = 99;
    pipeline_.ingest_dns(dns_answer(utc_at(0), L"example.com", {make_ipv4_endpoint({93, 184, 216, 34}, 0)}));
    NetworkEvent mailer = traffic(seconds(1));
    mailer.process = {77, 5};
    mailer.application_key = testing::mailer_key;
    const CollectorSnapshot fresh = run({traffic(0), mailer});
    pipeline_.snapshot(kept);
    EXPECT_EQ(kept, fresh);
}

// A snapshot by value spends most of its time giving every record's texts new storage;
// the worker must not wait for that, only for the records to be read.
TEST_F(EventPipelineTest, TheWorkerReducesWhileASnapshotByValueCopiesTheRecords) {
    pipeline_.start();
    for (const std::uint16_t port : {443, 8443, 993}) {
        NetworkEvent event = traffic(seconds(1));
        event.remote.port = port;
        ASSERT_TRUE(pipeline_.post(std::move(event)));
    }
    pipeline_.flush();
    pipeline_.snapshot();  // one by value before, as a caller that takes them now and then

    std::future<void> other_event;
    bool reduced_meanwhile = false;
    const testing::FirstAllocationHook hook([&] {
        other_event = std::async(std::launch::async, [this] {
            pipeline_.post(traffic(seconds(10)));
            pipeline_.flush();
        });
        reduced_meanwhile = other_event.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    const CollectorSnapshot snapshot = pipeline_.snapshot();
    other_event.wait();

    EXPECT_TRUE(hook.fired());
    EXPECT_TRUE(reduced_meanwhile) << "the snapshot copied its records under the reducer's lock";
    ASSERT_EQ(snapshot.flows.size(), 3u);
    EXPECT_EQ(snapshot.flows[0].bytesSent, 100u);  // as it was when the records were read
    pipeline_.stop(seconds(100));
    EXPECT_EQ(pipeline_.snapshot().flows[0].bytesSent, 200u);
}

TEST_F(EventPipelineTest, AttachesDnsNamesOfTheSameProcessAndAddressWhileTheyLast) {
    const Endpoint first = make_ipv4_endpoint({1, 1, 1, 1}, 0);
    const Endpoint second = traffic(0).remote;
    const Endpoint third = make_ipv4_endpoint({3, 3, 3, 3}, 0);
    Endpoint second_without_port = second;
    second_without_port.port = 0;
    pipeline_.ingest_dns(dns_answer(utc_at(0), L"example.com", {first, second_without_port, third}));

    NetworkEvent soon = traffic(seconds(1));
    NetworkEvent other_port = traffic(seconds(2));
    other_port.local.port = 50001;
    other_port.remote.port = 8443;
    NetworkEvent late = traffic(seconds(601) + 1);
    late.local.port = 50002;
    NetworkEvent again_late = traffic(seconds(602));
    again_late.local.port = 50003;
    const CollectorSnapshot snapshot = run({soon, other_port, late, again_late}, seconds(700));
    ASSERT_EQ(snapshot.flows.size(), 4u);
    EXPECT_EQ(snapshot.flows[0].accessedDomains, std::vector<std::wstring>{L"example.com"});
    EXPECT_EQ(snapshot.flows[1].accessedDomains, std::vector<std::wstring>{L"example.com"});
    EXPECT_TRUE(snapshot.flows[2].accessedDomains.empty());
    EXPECT_TRUE(snapshot.flows[3].accessedDomains.empty());
}

TEST_F(EventPipelineTest, AttachesOnlyAnswersWithinTheLeadAndAfterTheProcessStarted) {
    const Endpoint remote = make_ipv4_endpoint({93, 184, 216, 34}, 0);
    const struct {
        std::int64_t answer_100ns;  // both relative to the event
        std::int64_t process_start_100ns;
        bool attached;
    } cases[] = {
        {2 * second_100ns, -60 * second_100ns, true},
        {2 * second_100ns + 1, -60 * second_100ns, false},
        {-second_100ns, -second_100ns / 2, false},
        {-second_100ns, -2 * second_100ns, true},
    };
    std::int64_t ticks = 0;
    for (const auto& c : cases) {
        ticks += seconds(1000);
        const auto event_time = static_cast<std::int64_t>(utc_at(ticks));
        pipeline_.ingest_dns(dns_answer(event_time + c.answer_100ns, L"answer.example", {remote}));
        NetworkEvent event = traffic(ticks);
        event.process.start_utc_100ns = static_cast<std::uint64_t>(event_time + c.process_start_100ns);
        const CollectorSnapshot snapshot = run({event}, ticks);
        EXPECT_EQ(snapshot.flows.back().accessedDomains.size(), c.attached ? 1u : 0u) << c.answer_100ns;
    }
}

TEST_F(EventPipelineTest, AttachesTheEightNewestDistinctNames) {
    const Endpoint remote = make_ipv4_endpoint({93, 184, 216, 34}, 0);
    for (int i = 0; i < 9; ++i) {
        pipeline_.ingest_dns(dns_answer(utc_at(i), L"name" + std::to_wstring(i) + L".example", {remote}));
    }
    pipeline_.ingest_dns(dns_answer(utc_at(9), L"name8.example", {remote}));
    const CollectorSnapshot snapshot = run({traffic(seconds(10))});
    const std::vector<std::wstring> expected{L"name8.example", L"name7.example", L"name6.example", L"name5.example",
                                             L"name4.example", L"name3.example", L"name2.example", L"name1.example"};
    EXPECT_EQ(snapshot.flows[0].accessedDomains, expected);
}

// Names reach the flows of a connection however its events fall around the answers: an
// answer between two events of one flow, and a flow that reopens the conversation after
// its predecessor took the same names.
TEST_F(EventPipelineTest, AttachesNamesToEveryFlowOfAConnectionAsAnswersArrive) {
    Endpoint remote = traffic(0).remote;
    remote.port = 0;
    pipeline_.start();
    ASSERT_TRUE(pipeline_.post(traffic(seconds(1))));
    pipeline_.flush();
    pipeline_.ingest_dns(dns_answer(utc_at(seconds(2)), L"first.example", {remote}));
    ASSERT_TRUE(pipeline_.post(traffic(seconds(3))));
    ASSERT_TRUE(pipeline_.post(closing(seconds(4))));
    ASSERT_TRUE(pipeline_.post(opening(seconds(5))));
    pipeline_.flush();
    pipeline_.ingest_dns(dns_answer(utc_at(seconds(6)), L"second.example", {remote}));
    ASSERT_TRUE(pipeline_.post(traffic(seconds(7))));
    pipeline_.stop(seconds(10));

    const CollectorSnapshot snapshot = pipeline_.snapshot();
    ASSERT_EQ(snapshot.flows.size(), 2u);
    EXPECT_EQ(snapshot.flows[0].accessedDomains, std::vector<std::wstring>{L"first.example"});
    EXPECT_EQ(snapshot.flows[1].accessedDomains, (std::vector<std::wstring>{L"first.example", L"second.example"}));
}

TEST_F(EventPipelineTest, HeldWfpIdentityConfirmsTheLaterEvent) {
    processes_[browser_pid] = identified(browser_pid, browser_start, nullptr);
    pipeline_.ingest_wfp_identity(wfp_identity(seconds(9), L"C:\\Apps\\Browser.exe"));
    NetworkEvent event = traffic(seconds(10));
    event.application_key = L"process:1234:unknown-start";
    const CollectorSnapshot snapshot = run({event});

    ASSERT_EQ(snapshot.flows.size(), 1u);
    EXPECT_EQ(snapshot.flows[0].attributionEvidence & evidence_wfp_identity, evidence_wfp_identity);
    EXPECT_EQ(snapshot.flows[0].application,
              make_application_key(identified(browser_pid, browser_start, L"C:\\Apps\\Browser.exe")));
    EXPECT_EQ(snapshot.health.wfpEvents, 1u);
    EXPECT_EQ(snapshot.health.wfpMatches, 1u);
    EXPECT_EQ(snapshot.health.wfpUnmatched, 0u);
}

TEST_F(EventPipelineTest, DisagreeingWfpIdentitiesAreAmbiguousButSpellingsOfOnePathAreNot) {
    const struct {
        const wchar_t* second_path;
        std::uint64_t ambiguous;
        std::uint64_t matches;
    } cases[] = {{L"c:/apps/BROWSER.exe", 0, 1}, {L"C:\\Apps\\Other.exe", 1, 0}};
    std::int64_t ticks = 0;
    for (const auto& c : cases) {
        EventPipeline pipeline(testing::ticks_per_second, 8192, sources());
        pipeline.ingest_wfp_identity(wfp_identity(ticks, L"C:\\Apps\\Browser.exe"));
        pipeline.ingest_wfp_identity(wfp_identity(ticks, c.second_path));
        pipeline.start();
        pipeline.post(traffic(ticks));
        pipeline.stop(ticks);
        const CollectorSnapshot snapshot = pipeline.snapshot();
        EXPECT_EQ(snapshot.health.wfpAmbiguous, c.ambiguous);
        EXPECT_EQ(snapshot.health.wfpMatches, c.matches);
        EXPECT_EQ(snapshot.flows[0].attributionEvidence & evidence_wfp_identity, c.matches ? evidence_wfp_identity : 0);
    }
}

TEST_F(EventPipelineTest, WfpIdentityContradictingTheKnownPathIsAConflict) {
    pipeline_.ingest_wfp_identity(wfp_identity(0, L"C:\\Apps\\Impostor.exe"));
    const CollectorSnapshot snapshot = run({traffic(0)});
    EXPECT_EQ(snapshot.health.wfpConflicts, 1u);
    EXPECT_EQ(snapshot.health.wfpMatches, 0u);
    EXPECT_EQ(snapshot.flows[0].attributionEvidence & evidence_wfp_identity, 0u);
    EXPECT_EQ(snapshot.flows[0].application, browser_key);
}

TEST_F(EventPipelineTest, WfpIdentityAfterTheEventMarksItsFlow) {
    run({traffic(0)});
    pipeline_.ingest_wfp_identity(wfp_identity(seconds(1), L"C:\\APPS\\Browser.exe"));
    const CollectorSnapshot snapshot = pipeline_.snapshot();
    EXPECT_EQ(snapshot.health.wfpMatches, 1u);
    EXPECT_EQ(snapshot.flows[0].attributionEvidence & evidence_wfp_identity, evidence_wfp_identity);
}

TEST_F(EventPipelineTest, HeldWfpIdentitiesExpireByTheClockWithoutNetworkEvents) {
    pipeline_.ingest_wfp_identity(wfp_identity(0, L"C:\\Apps\\Browser.exe"));
    system_utc_100ns_ = utc_at(seconds(64));
    pipeline_.expire_correlation();
    EXPECT_EQ(pipeline_.snapshot().health.wfpUnmatched, 0u);

    system_utc_100ns_ = utc_at(seconds(66));
    pipeline_.expire_correlation();
    EXPECT_EQ(pipeline_.snapshot().health.wfpUnmatched, 1u);

    // A later identity also expires older held ones by its own time.
    pipeline_.ingest_wfp_identity(wfp_identity(seconds(100), L"C:\\Apps\\Browser.exe"));
    pipeline_.ingest_wfp_identity(wfp_identity(seconds(106), L"C:\\Apps\\Browser.exe"));
    EXPECT_EQ(pipeline_.snapshot().health.wfpUnmatched, 2u);
}

TEST_F(EventPipelineTest, ProcessSnapshotRekeysProvisionalRecords) {
    NetworkEvent event = traffic(0);
    event.process = {555, 0};
    event.application_key = L"process:555:unknown-start";
    run({event});
    pipeline_.ingest_process_snapshot({identified(555, browser_start, L"C:\\Apps\\Mailer.exe")});
    const CollectorSnapshot snapshot = pipeline_.snapshot();
    const ApplicationKey expected = make_application_key(identified(555, browser_start, L"C:\\Apps\\Mailer.exe"));
    EXPECT_EQ(snapshot.flows[0].application, expected);
    EXPECT_EQ(snapshot.applicationAggregates[0].application, expected);
    ASSERT_FALSE(snapshot.processes.empty());
}

}  // namespace
}  // namespace vantrel
