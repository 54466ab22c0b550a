// Turning table rows into events, and one calibration's effect on the pipeline.
#include "agent/collection/snapshot_calibrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

constexpr std::uint32_t browser_pid = 1234;
constexpr std::uint32_t packaged_pid = 2222;
constexpr std::uint32_t vanished_pid = 3333;
constexpr std::uint64_t browser_start = 133000000000000000;

ProcessIdentity identified(std::uint32_t pid, std::uint64_t start, const wchar_t* path) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.start_status = IdentityStatus::ok;
    identity.key = ProcessKey{pid, start};
    identity.image_path = IdentityField::read(path);
    return identity;
}

ProcessIdentity vanished(std::uint32_t pid) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.start_status = IdentityStatus::not_found;
    identity.image_path.status = IdentityStatus::not_found;
    return identity;
}

ConnectionRow tcp(std::uint32_t pid, std::int32_t state, const wchar_t* remote = L"93.184.216.34") {
    return {protocol_tcp, 4, {L"10.0.0.7", 50000, 0}, {remote, 443, 0}, pid, state, state != tcp_state_listen};
}

// Processes, and tables whose reading can be made to fail; any thread may ask.
class PretendMachine final : public ConnectionTableReader, public ProcessSnapshotSource {
public:
    PretendMachine() {
        processes_[browser_pid] = identified(browser_pid, browser_start, L"C:\\Apps\\Browser.exe");
        ProcessIdentity packaged =
            identified(packaged_pid, browser_start + 1, L"C:\\Program Files\\WindowsApps\\Mail.exe");
        packaged.package_family_name = IdentityField::read(L"Contoso.Mail_8wekyb3d8bbwe");
        processes_[packaged_pid] = packaged;
    }

    std::vector<ConnectionRow> read_all() override {
        const std::lock_guard lock(mutex_);
        if (tables_fail_) {
            throw std::runtime_error("Unable to read IP Helper table");
        }
        return rows_;
    }
    std::vector<ProcessIdentity> take_snapshot() override {
        const std::lock_guard lock(mutex_);
        if (snapshot_fails_) {
            throw std::runtime_error("Process32FirstW failed");
        }
        std::vector<ProcessIdentity> list;
        for (const auto& [pid, identity] : processes_) {
            list.push_back(identity);
        }
        return list;
    }
    ProcessIdentity identify(std::uint32_t pid) override {
        const std::lock_guard lock(mutex_);
        const auto found = processes_.find(pid);
        return found != processes_.end() ? found->second : vanished(pid);
    }

    void set_rows(std::vector<ConnectionRow> rows) {
        const std::lock_guard lock(mutex_);
        rows_ = std::move(rows);
    }
    void fail_tables(bool fail) {
        const std::lock_guard lock(mutex_);
        tables_fail_ = fail;
    }
    void fail_snapshot(bool fail) {
        const std::lock_guard lock(mutex_);
        snapshot_fails_ = fail;
    }

    ProcessIdentitySources identity_sources() {
        return {[this](std::uint32_t pid, std::uint32_t) { return identify(pid); }, [] { return std::int64_t{0}; },
                [] { return browser_start + 1000; }};
    }

private:
    std::mutex mutex_;
    std::map<std::uint32_t, ProcessIdentity> processes_;
    std::vector<ConnectionRow> rows_;
    bool tables_fail_ = false;
    bool snapshot_fails_ = false;
};

TEST(SnapshotCalibratorTest, RowsToEventsKeepsConnectedTcpRowsWithTheirOwners) {
    PretendMachine machine;
    const std::vector<ConnectionRow> rows{
        tcp(browser_pid, tcp_state_listen),
        tcp(browser_pid, 5, L"93.184.216.34"),
        {protocol_udp, 4, {L"0.0.0.0", 53, 0}, {}, browser_pid, 0, false},
        tcp(packaged_pid, 11, L"1.1.1.1"),
        tcp(vanished_pid, 13, L"8.8.8.8"),
    };
    const TimeAnchor anchor{browser_start + 500, 987654, 10000000};
    const std::vector<NetworkEvent> events =
        SnapshotCalibrator::rows_to_events(rows, anchor, [&](std::uint32_t pid) { return machine.identify(pid); });

    ASSERT_EQ(events.size(), 3u);
    struct Expected {
        ProcessKey process;
        std::uint8_t tcp_state;
        std::uint32_t evidence;
        Endpoint remote;
    };
    const Expected expected[] = {
        {{browser_pid, browser_start}, 5, 0x02 | 0x04, make_ipv4_endpoint({93, 184, 216, 34}, 443)},
        {{packaged_pid, browser_start + 1}, 11, 0x02 | 0x04 | 0x10, make_ipv4_endpoint({1, 1, 1, 1}, 443)},
        {{vanished_pid, 0}, 0, 0x02, make_ipv4_endpoint({8, 8, 8, 8}, 443)},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        const NetworkEvent& event = events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(event.process, expected[i].process);
        EXPECT_EQ(event.application_key, make_application_key(machine.identify(expected[i].process.pid)));
        EXPECT_EQ(event.tcp_state, expected[i].tcp_state);
        EXPECT_EQ(event.evidence, expected[i].evidence);
        EXPECT_EQ(event.local, make_ipv4_endpoint({10, 0, 0, 7}, 50000));
        EXPECT_EQ(event.remote, expected[i].remote);
        EXPECT_EQ(event.qpc_time, 987654);
        EXPECT_EQ(event.utc_time_100ns, static_cast<std::int64_t>(browser_start + 500));
        EXPECT_EQ(event.protocol, protocol_tcp);
        EXPECT_EQ(event.confidence, 2);
        EXPECT_EQ(event.sequence, 0u);
        EXPECT_EQ(event.bytes, 0u);
        EXPECT_EQ(event.opens_connection + event.closes_connection, 0);
    }
}

class SnapshotCalibratorRunTest : public ::testing::Test {
protected:
    SnapshotCalibratorRunTest() { pipeline_.start(); }
    ~SnapshotCalibratorRunTest() override { pipeline_.stop(0); }

    CollectorHealth health() {
        pipeline_.flush();
        return pipeline_.snapshot().health;
    }

    PretendMachine machine_;
    TimeBase time_base_;
    EventPipeline pipeline_{time_base_.anchor().qpc_frequency, 64, machine_.identity_sources()};
    testing::FakeWaitClock clock_{0};
    SnapshotCalibrator calibrator_{pipeline_, time_base_, 5000, 500, machine_, machine_, clock_};
};

TEST_F(SnapshotCalibratorRunTest, ASuccessfulCalibrationPostsTheConnectionsAndTheProcessList) {
    machine_.set_rows({tcp(browser_pid, tcp_state_listen), tcp(browser_pid, 5), tcp(packaged_pid, 5, L"1.1.1.1")});
    calibrator_.calibrate();

    const CollectorHealth after = health();
    EXPECT_EQ(after.inputEvents, 2u);
    EXPECT_TRUE(after.snapshotAvailable);
    EXPECT_EQ(after.snapshotFailures, 0u);
    EXPECT_NE(calibrator_.last_calibration_utc_100ns(), 0u);
    EXPECT_EQ(after.lastSnapshotUtc100ns, calibrator_.last_calibration_utc_100ns());
    EXPECT_TRUE(calibrator_.succeeded());
    const CollectorSnapshot snapshot = pipeline_.snapshot();
    EXPECT_EQ(snapshot.flows.size(), 2u);
    EXPECT_EQ(snapshot.processes.size(), 2u);
}

TEST_F(SnapshotCalibratorRunTest, AFailedTableReadPostsNothingCountsAFailureAndKeepsTheLastTime) {
    machine_.set_rows({tcp(browser_pid, 5)});
    calibrator_.calibrate();
    const std::uint64_t first = calibrator_.last_calibration_utc_100ns();

    machine_.fail_tables(true);
    calibrator_.calibrate();
    const CollectorHealth after = health();
    EXPECT_EQ(after.inputEvents, 1u);
    EXPECT_EQ(after.snapshotFailures, 1u);
    EXPECT_FALSE(after.snapshotAvailable);
    EXPECT_EQ(after.lastSnapshotUtc100ns, first);
    EXPECT_EQ(calibrator_.failure_count(), 1u);
    EXPECT_FALSE(calibrator_.succeeded());
    EXPECT_EQ(calibrator_.last_calibration_utc_100ns(), first);

    machine_.fail_tables(false);
    calibrator_.calibrate();
    EXPECT_TRUE(health().snapshotAvailable);
    EXPECT_EQ(calibrator_.failure_count(), 1u);
}

TEST_F(SnapshotCalibratorRunTest, AFailedProcessListKeepsTheEventsAlreadyPosted) {
    machine_.set_rows({tcp(browser_pid, 5)});
    machine_.fail_snapshot(true);
    calibrator_.calibrate();

    const CollectorHealth after = health();
    EXPECT_EQ(after.inputEvents, 1u);
    EXPECT_EQ(after.snapshotFailures, 1u);
    EXPECT_EQ(after.lastSnapshotUtc100ns, 0u);
}

TEST_F(SnapshotCalibratorRunTest, StartCalibratesAtOnceAndStopLeavesTheCountsReadable) {
    machine_.fail_tables(true);
    calibrator_.start();
    ASSERT_TRUE(clock_.wait_until_held());
    calibrator_.stop();
    EXPECT_EQ(calibrator_.failure_count(), 1u);
    EXPECT_EQ(health().snapshotFailures, 1u);
}

// The flows of the snapshot to `remote`, oldest first.
std::vector<NetworkFlow> flows_to(const CollectorSnapshot& snapshot, const Endpoint& remote) {
    std::vector<NetworkFlow> found;
    for (const NetworkFlow& flow : snapshot.flows) {
        if (flow.remote == remote) {
            found.push_back(flow);
        }
    }
    return found;
}

const Endpoint staying_remote = make_ipv4_endpoint({93, 184, 216, 34}, 443);
const Endpoint leaving_remote = make_ipv4_endpoint({1, 1, 1, 1}, 443);

// Without the trace nothing else tells that a connection closed: once the tables no
// longer list it, its flow ends where it was last seen.
TEST_F(SnapshotCalibratorRunTest, AConnectionThatLeftTheTablesEndsAtItsLastActivityWhileNoTraceRuns) {
    machine_.set_rows({tcp(browser_pid, 5), tcp(browser_pid, 5, L"1.1.1.1")});
    calibrator_.calibrate();
    const std::vector<NetworkFlow> seen = flows_to(pipeline_.snapshot(), leaving_remote);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].endedTicks.has_value());

    machine_.set_rows({tcp(browser_pid, 5)});
    calibrator_.calibrate();
    const CollectorSnapshot after = pipeline_.snapshot();
    const std::vector<NetworkFlow> left = flows_to(after, leaving_remote);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].endedTicks, seen[0].lastActivityTicks);
    EXPECT_EQ(left[0].endedUtc100ns, seen[0].lastActivityUtc100ns);
    EXPECT_TRUE(left[0].missingEnd);
    const std::vector<NetworkFlow> stayed = flows_to(after, staying_remote);
    ASSERT_EQ(stayed.size(), 1u);
    EXPECT_FALSE(stayed[0].endedTicks.has_value());
    EXPECT_FALSE(stayed[0].missingEnd);

    // The same connection listed again is a new conversation.
    machine_.set_rows({tcp(browser_pid, 5), tcp(browser_pid, 5, L"1.1.1.1")});
    calibrator_.calibrate();
    const std::vector<NetworkFlow> again = flows_to(pipeline_.snapshot(), leaving_remote);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], left[0]);
    EXPECT_NE(again[1].id, left[0].id);
    EXPECT_FALSE(again[1].endedTicks.has_value());
}

// The trace's end events say when its connections close; the tables' word does not
// replace them.
TEST_F(SnapshotCalibratorRunTest, WhileTheTraceRunsAConnectionThatLeftTheTablesStaysOpen) {
    pipeline_.set_etw_active(true);
    machine_.set_rows({tcp(browser_pid, 5), tcp(browser_pid, 5, L"1.1.1.1")});
    calibrator_.calibrate();
    machine_.set_rows({tcp(browser_pid, 5)});
    calibrator_.calibrate();

    const CollectorSnapshot after = pipeline_.snapshot();
    ASSERT_EQ(after.flows.size(), 2u);
    for (const NetworkFlow& flow : after.flows) {
        EXPECT_FALSE(flow.endedTicks.has_value());
    }
}

TEST_F(SnapshotCalibratorRunTest, AFailedCalibrationEndsNothing) {
    machine_.set_rows({tcp(browser_pid, 5), tcp(browser_pid, 5, L"1.1.1.1")});
    calibrator_.calibrate();
    const NetworkFlow seen = flows_to(pipeline_.snapshot(), leaving_remote).at(0);

    machine_.set_rows({tcp(browser_pid, 5)});
    machine_.fail_snapshot(true);
    calibrator_.calibrate();
    EXPECT_FALSE(flows_to(pipeline_.snapshot(), leaving_remote).at(0).endedTicks.has_value());

    // The next success ends it where the last successful calibration saw it.
    machine_.fail_snapshot(false);
    calibrator_.calibrate();
    EXPECT_EQ(flows_to(pipeline_.snapshot(), leaving_remote).at(0).endedTicks, seen.lastActivityTicks);
}

// A machine with more connections than the queue holds is seen whole, and its rows take
// none of the room the trace's events need.
TEST_F(SnapshotCalibratorRunTest, ACalibrationLargerThanTheQueueLosesNoRow) {
    constexpr std::uint64_t runtime_queue_capacity = 8192;
    constexpr std::size_t row_count = 30000;
    EventPipeline pipeline(time_base_.anchor().qpc_frequency, runtime_queue_capacity, machine_.identity_sources());
    SnapshotCalibrator calibrator(pipeline, time_base_, 5000, 500, machine_, machine_, clock_);
    std::vector<ConnectionRow> rows;
    for (std::size_t i = 0; i < row_count; ++i) {
        ConnectionRow row = tcp(i % 2 == 0 ? browser_pid : packaged_pid, 5);
        row.local.port = static_cast<std::uint16_t>(1024 + i % 60000);
        row.remote.address_text = L"20.0." + std::to_wstring(i / 256) + L"." + std::to_wstring(i % 256);
        rows.push_back(std::move(row));
    }
    machine_.set_rows(std::move(rows));
    pipeline.start();

    calibrator.calibrate();
    calibrator.calibrate();  // every row again: each updates its flow

    const CollectorSnapshot snapshot = pipeline.snapshot();
    pipeline.stop(0);
    EXPECT_EQ(snapshot.flows.size(), row_count);
    EXPECT_EQ(snapshot.health.inputEvents, 2 * row_count);
    EXPECT_EQ(snapshot.health.droppedEvents, 0u);
    EXPECT_EQ(snapshot.health.queuePeak, 0u);
    EXPECT_TRUE(
        std::ranges::none_of(snapshot.flows, [](const NetworkFlow& flow) { return flow.endedTicks.has_value(); }));
}

TEST(SnapshotCalibratorTest, TheSchedulersValidationApplies) {
    TimeBase time_base;
    EventPipeline pipeline(time_base.anchor().qpc_frequency, 64);
    try {
        SnapshotCalibrator calibrator(pipeline, time_base, 500, 500);
        ADD_FAILURE() << "a jitter equal to the interval was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid snapshot scheduler configuration");
    }
}

}  // namespace
}  // namespace vantrel
