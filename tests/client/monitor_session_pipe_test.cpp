// The monitor session on real pipes with its default connection, against scripted agents
// and the agent's own diagnostic handler, on a pipe of each test's own (named by the
// variable that moves the agent's live pipe). The service is never asked: the tests give
// the session a starter of its own.
#include "client/monitor_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/collection/collector_snapshot.h"
#include "agent/host/ipc_frame.h"
#include "agent/host/monitor_stream.h"
#include "agent/host/pipe_server.h"
#include "agent/host/protocol_messages.h"
#include "client/agent_link_fakes.h"
#include "client/agent_monitor_connection.h"
#include "support/agent/test_pipe_client.h"
#include "support/fake_wait_clock.h"

namespace vantrel::runtime {
namespace {

using std::chrono::milliseconds;
using vantrel::testing::FakeWaitClock;
using vantrel::testing::StoppableServer;

// Generous bounds for a loaded machine; no test measures how long anything took.
constexpr auto patience = std::chrono::seconds(30);

// Publications, with a wait for the one a test needs.
class Recorder {
public:
    MonitorSession::Callback callback() {
        return [this](const MonitorSnapshot& snapshot) {
            const std::lock_guard lock(mutex_);
            snapshots_.push_back(snapshot);
            changed_.notify_all();
        };
    }

    bool wait_for(std::size_t count, std::chrono::milliseconds limit = patience) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return snapshots_.size() >= count; });
    }

    bool wait_until(const std::function<bool(const MonitorSnapshot&)>& wanted,
                    std::chrono::milliseconds limit = patience) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !snapshots_.empty() && wanted(snapshots_.back()); });
    }

    std::vector<MonitorSnapshot> snapshots() const {
        const std::lock_guard lock(mutex_);
        return snapshots_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MonitorSnapshot> snapshots_;
};

class MonitorSessionPipeTest : public ::testing::Test {
protected:
    // Serves the test's pipe with `handler` until the test ends.
    void serve(PipeHandler handler) {
        server_.emplace([this, handler = std::move(handler)](std::stop_token stop) {
            serve_pipe_loop(pipe_name_, std::move(stop), handler);
        });
    }

    // The service is this run's and other suites install theirs: the start's outcome is not
    // read from it either.
    MonitorSession session(Recorder& recorder, MonitorSessionDelays delays = {},
                           AgentStartState start = AgentStartState::not_installed,
                           WaitClock& clock = steady_wait_clock()) {
        MonitorDependencies dependencies = default_dependencies([](std::uint32_t) { return std::string(); });
        dependencies.start_agent = [start](std::stop_token) { return AgentStartResult{start, "the starter's word"}; };
        dependencies.start_outcome = nullptr;
        return MonitorSession(recorder.callback(), std::move(dependencies), delays, clock);
    }

    const client::testing::MovedAgentPipe pipe_{L"VANTREL_TEST_PIPE_NAME"};
    const std::wstring& pipe_name_ = pipe_.name();
    std::optional<StoppableServer> server_;
};

void answer_hello(PipeConnection& connection) {
    read_frame(connection);
    write_frame(connection, client::testing::agent_hello());
}

void stay_silent(PipeConnection& connection) {
    connection.limit_time(std::chrono::minutes(1));
    char buffer[256];
    while (connection.read_some(buffer, sizeof(buffer)) != 0) {
    }
}

TEST_F(MonitorSessionPipeTest, StopEndsASilentReadAndNothingMoreIsPublished) {
    serve([](PipeConnection& connection) {
        answer_hello(connection);
        write_frame(connection, client::testing::empty_snapshot(2, false));
        stay_silent(connection);
    });
    Recorder recorder;
    MonitorSession monitor = session(recorder);
    monitor.start();
    ASSERT_TRUE(recorder.wait_for(2));
    const auto stopping = std::chrono::steady_clock::now();
    monitor.stop();
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - stopping);
    std::cout << "[ stop ] the session stopped " << took.count() << " ms into a silent read\n";
    const std::vector<MonitorSnapshot> snapshots = recorder.snapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0].state, MonitorState::waiting);
    EXPECT_EQ(snapshots[1].state, MonitorState::inactive);
}

// Whatever the session is doing (opening the pipe, reading, waiting to reconnect), a stop
// ends it: a hang here would show as the test never ending.
TEST_F(MonitorSessionPipeTest, StopAtRandomMomentsAlwaysReturns) {
    std::atomic<std::uint64_t> sequence{1};
    serve([&](PipeConnection& connection) {
        answer_hello(connection);
        std::uint64_t last = ++sequence;
        write_frame(connection, client::testing::empty_snapshot(last, true));
        for (int delta = 0; delta < 5; ++delta) {
            std::this_thread::sleep_for(milliseconds(15));
            const std::uint64_t next = ++sequence;
            write_frame(connection, client::testing::empty_delta(last, next, true));
            last = next;
        }
    });
    std::mt19937 random(20240521);
    std::uniform_int_distribution<int> moment(0, 200);
    for (int round = 0; round < 25; ++round) {
        Recorder recorder;
        MonitorSession monitor = session(recorder, {1500, 30, 30000, 15000});
        monitor.start();
        std::this_thread::sleep_for(milliseconds(moment(random)));
        auto stopped = std::async(std::launch::async, [&] { monitor.stop(); });
        ASSERT_EQ(stopped.wait_for(patience), std::future_status::ready) << "round " << round;
    }
}

TEST_F(MonitorSessionPipeTest, OtherFramesAreSkippedWhileADeltaIsAwaitedButBrokenOnesFail) {
    serve([](PipeConnection& connection) {
        answer_hello(connection);
        write_frame(connection, client::testing::empty_snapshot(2, false));
        write_frame(connection, write_error(3, "busy", "Try again", true));
        write_frame(connection, R"({"protocolVersion":1,"messageType":"notice","sequence":4,"payload":[1,2]})");
        write_frame(connection, client::testing::empty_snapshot(5, false));
        write_frame(connection, client::testing::empty_delta(2, 6, true));
        write_frame(connection, "{");
        stay_silent(connection);
    });
    Recorder recorder;
    MonitorSession monitor = session(recorder, {}, AgentStartState::started);
    monitor.start();
    ASSERT_TRUE(recorder.wait_for(5));
    monitor.stop();
    const std::vector<MonitorSnapshot> snapshots = recorder.snapshots();
    EXPECT_EQ(snapshots[3].state, MonitorState::monitoring);
    EXPECT_EQ(snapshots[3].sequence, 6u);
    std::string decoder_text;
    try {
        client::peek_message_type("{");
    } catch (const std::runtime_error& error) {
        decoder_text = error.what();
    }
    ASSERT_FALSE(decoder_text.empty());
    EXPECT_EQ(snapshots[4].state, MonitorState::starting);
    EXPECT_EQ(snapshots[4].message, decoder_text);
}

// The agent sends a delta every second: one that goes silent after its snapshot is taken
// for gone once five seconds pass, and the session says so and reconnects.
TEST_F(MonitorSessionPipeTest, AnAgentSilentAfterItsSnapshotIsGivenUp) {
    serve([](PipeConnection& connection) {
        answer_hello(connection);
        write_frame(connection, client::testing::empty_snapshot(2, true));
        stay_silent(connection);
    });
    // Time stands still but for the test's steps, and every pause polls on in real time.
    FakeWaitClock clock(0, FakeWaitClock::Hold::briefly);
    Recorder recorder;
    MonitorDependencies dependencies =
        default_dependencies([](std::uint32_t) { return std::string(); },
                             {&client::system_pipe_opener(), &client::system_pipe_server_inspector(), &clock});
    dependencies.start_agent = [](std::stop_token) { return AgentStartResult{AgentStartState::started, ""}; };
    dependencies.start_outcome = nullptr;
    MonitorSession monitor(recorder.callback(), std::move(dependencies), {}, clock);
    vantrel::testing::wait_for_listening_server(pipe_name_);  // a still clock would not wait for it
    monitor.start();
    ASSERT_TRUE(recorder.wait_for(3));  // starting, waiting, monitoring
    // A second at a time, so the read that waits for the delta has surely begun when the
    // limit passes.
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!recorder.wait_for(4, milliseconds(50)) && std::chrono::steady_clock::now() < give_up) {
        clock.advance(milliseconds(1000));
    }
    monitor.stop();
    const std::vector<MonitorSnapshot> snapshots = recorder.snapshots();
    ASSERT_GE(snapshots.size(), 4u);
    EXPECT_EQ(snapshots[2].state, MonitorState::monitoring);
    EXPECT_EQ(snapshots[3].state, MonitorState::unresponsive);
    EXPECT_EQ(snapshots[3].message, "") << "the state says it; no start failed since";
    EXPECT_EQ(snapshots[3].upload_rate, 0u);
}

// The hung agent as it stands: it answers the hello and then nothing, and keeps its one pipe
// instance, so the next connection finds the pipe busy. Neither is an absent agent: the session
// says it stopped answering, never unavailable nor with the offer, and adds the failure of the
// start it asks for later.
TEST_F(MonitorSessionPipeTest, AHungAgentIsSaidToStopAnsweringAndALaterStartFailureFollows) {
    std::atomic<bool> released{false};
    const struct Release {
        std::atomic<bool>& released;
        ~Release() { released = true; }
    } release{released};
    serve([&](PipeConnection& connection) {
        answer_hello(connection);
        while (!released) {
            std::this_thread::sleep_for(milliseconds(10));
        }
    });
    FakeWaitClock clock(0, FakeWaitClock::Hold::briefly);
    Recorder recorder;
    MonitorDependencies dependencies =
        default_dependencies([](std::uint32_t) { return std::string(); },
                             {&client::system_pipe_opener(), &client::system_pipe_server_inspector(), &clock});
    dependencies.start_agent = [](std::stop_token) {
        return AgentStartResult{AgentStartState::not_installed, "The specified service does not exist"};
    };
    dependencies.start_outcome = nullptr;
    // The next start is asked for once the first silence has been told.
    MonitorSession monitor(recorder.callback(), std::move(dependencies), {1500, 1000, 8000, 15000}, clock);
    vantrel::testing::wait_for_listening_server(pipe_name_);
    monitor.start();
    ASSERT_TRUE(recorder.wait_for(1));
    const auto start_failure_told = [](const MonitorSnapshot& snapshot) {
        return snapshot.message == "The specified service does not exist";
    };
    // Half a second at a time: the silence limit, the busy pipe's wait and the start's interval
    // pass on the session's clock as the test moves it.
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!recorder.wait_until(start_failure_told, milliseconds(50)) && std::chrono::steady_clock::now() < give_up) {
        clock.advance(milliseconds(500));
    }
    monitor.stop();
    const std::vector<MonitorSnapshot> snapshots = recorder.snapshots();
    ASSERT_GE(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].state, MonitorState::waiting);
    EXPECT_EQ(snapshots[1].state, MonitorState::unresponsive);
    EXPECT_EQ(snapshots[1].message, "");
    EXPECT_EQ(snapshots.back().state, MonitorState::unresponsive);
    EXPECT_TRUE(start_failure_told(snapshots.back()));
    for (const MonitorSnapshot& snapshot : snapshots) {
        EXPECT_NE(snapshot.state, MonitorState::unavailable);
        EXPECT_FALSE(snapshot.offer_elevated_start);
    }
    // After the first silence every attempt found the pipe held: no second hello.
    EXPECT_EQ(std::count_if(snapshots.begin(), snapshots.end(),
                            [](const MonitorSnapshot& snapshot) { return snapshot.state == MonitorState::waiting; }),
              1);
}

// An agent that answers every hello and then sends no snapshot it can read is there all the
// same: long past the grace it is reconnected to, never called unavailable nor offered to be
// replaced.
TEST_F(MonitorSessionPipeTest, AFaultAfterEveryHandshakeNeverEndsInTheOffer) {
    serve([](PipeConnection& connection) {
        answer_hello(connection);
        write_frame(connection, client::testing::empty_delta(1, 2, true));
    });
    FakeWaitClock clock;  // the session's: a second of reconnect delay passes at once
    Recorder recorder;
    MonitorSession monitor = session(recorder, {}, AgentStartState::not_installed, clock);
    monitor.start();
    // Twenty hellos and failures, a second apart: well past the grace of 15 s.
    const bool past_the_grace = recorder.wait_for(40);
    monitor.stop();
    ASSERT_TRUE(past_the_grace);
    for (const MonitorSnapshot& snapshot : recorder.snapshots()) {
        EXPECT_NE(snapshot.state, MonitorState::unavailable);
        EXPECT_FALSE(snapshot.offer_elevated_start);
    }
}

// As against the agent's "--serve-diagnostic-twice": a hello and one snapshot per
// connection, the message counter running on across the two.
TEST_F(MonitorSessionPipeTest, FollowsTheDiagnosticAgentAcrossItsConnections) {
    std::uint64_t sequence = 0;
    const CollectorSnapshot empty;
    serve([&](PipeConnection& connection) { serve_diagnostic_connection(connection, sequence, true, empty, {}); });
    Recorder recorder;
    MonitorSession monitor = session(recorder, {1500, 100, 30000, 15000});
    monitor.start();
    ASSERT_TRUE(recorder.wait_for(5));
    monitor.stop();
    const std::vector<MonitorSnapshot> snapshots = recorder.snapshots();
    // The end of a connection right after data is reconnected from, not reported unavailable.
    const MonitorState expected[] = {MonitorState::waiting, MonitorState::inactive, MonitorState::starting,
                                     MonitorState::waiting, MonitorState::inactive};
    // Each handshake numbers the snapshots after it, so a reader that skips the `waiting` one
    // still tells the connections apart.
    const std::uint64_t connections[] = {1, 1, 1, 2, 2};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(snapshots[i].state, expected[i]) << i;
        EXPECT_EQ(snapshots[i].connection, connections[i]) << i;
    }
    EXPECT_EQ(snapshots[0].agent_version, "1.0.3");
    EXPECT_EQ(snapshots[1].sequence, 2u);
    EXPECT_EQ(snapshots[4].sequence, 4u);
    EXPECT_EQ(snapshots[4].flow_count, 0u);
}

}  // namespace
}  // namespace vantrel::runtime
