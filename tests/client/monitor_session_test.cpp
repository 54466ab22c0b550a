#include "client/monitor_session.h"

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "client/agent_not_answering.h"
#include "client/decoding_test_support.h"
#include "support/fake_wait_clock.h"

namespace vantrel::runtime {
namespace {

using client::DeltaMessage;
using client::HelloMessage;
using client::SnapshotMessage;
using client::testing::error_text;
using vantrel::testing::FakeWaitClock;

constexpr char application_key[] = "file:c:\\apps\\chat.exe";
constexpr std::uint64_t newest_second = 1700000000;

client::FlowRecord flow(std::uint64_t id) {
    client::FlowRecord record;
    record.id = id;
    record.application = application_key;
    return record;
}

// Live data of one application: a flow, its totals (100 bytes sent, 200 received), its
// description, a process and traffic in the newest second.
SnapshotMessage snapshot_message(std::uint64_t sequence, bool etw_active = false) {
    SnapshotMessage message;
    message.protocolVersion = 1;
    message.messageType = "snapshot";
    message.sequence = message.payloadSequence = sequence;
    message.flows = {flow(1)};
    message.buckets = {{application_key, newest_second, 1000, 3000}};
    message.applicationAggregates = {{application_key, 1, 2, 100, 200}};
    message.applications = {{application_key, "Chat", "", "", "", "", 0, {}}};
    message.processes = {{}};
    message.processes[0].processId = 42;
    message.health.etwActive = etw_active;
    message.health.inputEvents = 7;
    return message;
}

// Two flows; the other lists unchanged, so the delta leaves them out.
DeltaMessage delta_message(std::uint64_t previous, std::uint64_t sequence, bool etw_active = false) {
    DeltaMessage message;
    message.protocolVersion = 1;
    message.messageType = "delta";
    message.sequence = message.payloadSequence = sequence;
    message.previousSequence = previous;
    message.flows = {flow(1), flow(2)};
    message.health.etwActive = etw_active;
    message.health.inputEvents = 9;
    return message;
}

// A read that throws what is no standard exception.
struct Oddity {};
// A read that finds the agent silent past its time.
struct Silence {};

constexpr char silence_text[] = "The Agent did not answer in time";
constexpr char held_pipe_text[] = "WaitNamedPipeW: The semaphore timeout period has expired";

// The agent as a script of connections. A read yields the next message or throws the next
// failure text (or an `Oddity`, or the silence); where the script ends, the connection holds
// until the session stops.
class ScriptedAgent {
public:
    using Read = std::variant<SnapshotMessage, DeltaMessage, std::string, Oddity, Silence>;
    struct Attempt {
        // An empty text: the handshake succeeds; the silence: the pipe is held by an agent that
        // does not answer.
        std::variant<std::string, Silence> connect_failure;
        std::vector<Read> reads;
    };

    explicit ScriptedAgent(std::vector<Attempt> attempts) : attempts_(std::move(attempts)) {}

    MonitorDependencies dependencies(std::function<AgentStartResult(std::stop_token)> starter) {
        return {[this](std::stop_token stop) -> std::unique_ptr<MonitorConnection> {
                    return std::make_unique<Connection>(*this, std::move(stop));
                },
                std::move(starter),
                {},
                [this](std::string_view text) {
                    const std::lock_guard lock(mutex_);
                    reports_.emplace_back(text);
                }};
    }

    // Until the session has gone through the whole script (a bound against a hung test).
    bool wait_until_held() { return held_future_.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }

    std::vector<std::int64_t> connect_timeouts() const {
        const std::lock_guard lock(mutex_);
        return connect_timeouts_;
    }

    // What the session reported of failures it could not publish.
    std::vector<std::string> reports() const {
        const std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    class Connection final : public MonitorConnection {
    public:
        Connection(ScriptedAgent& agent, std::stop_token stop) : agent_(agent), stop_(std::move(stop)) {
            const std::lock_guard lock(agent_.mutex_);
            if (agent_.next_attempt_ < agent_.attempts_.size()) {
                attempt_ = agent_.attempts_[agent_.next_attempt_++];
            }
        }

        HelloMessage connect(std::int64_t timeout_ms) override {
            {
                const std::lock_guard lock(agent_.mutex_);
                agent_.connect_timeouts_.push_back(timeout_ms);
            }
            if (!attempt_) {
                hold();
            }
            if (std::holds_alternative<Silence>(attempt_->connect_failure)) {
                throw client::AgentNotAnswering(held_pipe_text);
            }
            if (const std::string& failure = std::get<std::string>(attempt_->connect_failure); !failure.empty()) {
                throw std::runtime_error(failure);
            }
            HelloMessage hello;
            hello.messageType = "hello";
            hello.selectedVersion = 1;
            hello.agentVersion = "1.0.3";
            return hello;
        }
        SnapshotMessage read_snapshot() override { return next<SnapshotMessage>(); }
        DeltaMessage read_delta(client::LiveRecords) override { return next<DeltaMessage>(); }

    private:
        template <typename Message>
        Message next() {
            if (next_read_ == attempt_->reads.size()) {
                hold();
            }
            Read read = attempt_->reads[next_read_++];
            if (const auto* failure = std::get_if<std::string>(&read)) {
                throw std::runtime_error(*failure);
            }
            if (std::holds_alternative<Oddity>(read)) {
                throw 42;
            }
            if (std::holds_alternative<Silence>(read)) {
                throw client::AgentNotAnswering(silence_text);
            }
            return std::get<Message>(std::move(read));
        }

        [[noreturn]] void hold() {
            agent_.held_.set_value();
            while (!stop_.stop_requested()) {
                Sleep(1);
            }
            throw std::runtime_error("held until the stop");
        }

        ScriptedAgent& agent_;
        const std::stop_token stop_;
        std::optional<Attempt> attempt_;
        std::size_t next_read_ = 0;
    };

    mutable std::mutex mutex_;
    const std::vector<Attempt> attempts_;
    std::size_t next_attempt_ = 0;
    std::vector<std::int64_t> connect_timeouts_;
    std::vector<std::string> reports_;
    std::promise<void> held_;
    std::future<void> held_future_ = held_.get_future();
};

// Answers start requests from a script; the last answer repeats.
class ScriptedStarter {
public:
    explicit ScriptedStarter(std::vector<AgentStartResult> answers) : answers_(std::move(answers)) {}

    std::function<AgentStartResult(std::stop_token)> function() {
        return [this](std::stop_token) {
            const std::lock_guard lock(mutex_);
            return answers_.at(std::min(calls_++, answers_.size() - 1));
        };
    }
    std::size_t calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<AgentStartResult> answers_;
    std::size_t calls_ = 0;
};

class Publications {
public:
    MonitorSession::Callback callback() {
        return [this](const MonitorSnapshot& snapshot) {
            const std::lock_guard lock(mutex_);
            snapshots_.push_back(snapshot);
        };
    }
    std::vector<MonitorSnapshot> snapshots() const {
        const std::lock_guard lock(mutex_);
        return snapshots_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<MonitorSnapshot> snapshots_;
};

// What the user reads of one publication.
struct Shown {
    MonitorState state;
    std::string message;
    bool offer = false;

    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
        return out << static_cast<int>(shown.state) << " \"" << shown.message << "\" " << shown.offer;
    }
};

std::vector<Shown> shown(const std::vector<MonitorSnapshot>& snapshots) {
    std::vector<Shown> result;
    for (const MonitorSnapshot& snapshot : snapshots) {
        result.push_back({snapshot.state, snapshot.message, snapshot.offer_elevated_start});
    }
    return result;
}

constexpr auto waiting = MonitorState::waiting;
constexpr auto monitoring = MonitorState::monitoring;
constexpr auto inactive = MonitorState::inactive;
constexpr auto unavailable = MonitorState::unavailable;
constexpr auto starting = MonitorState::starting;
constexpr auto unresponsive = MonitorState::unresponsive;

const AgentStartResult not_installed{AgentStartState::not_installed, "The service does not exist"};
const AgentStartResult started{AgentStartState::started, ""};
const AgentStartResult running{AgentStartState::running, "Vantrel Agent is already running."};

// Runs a session through the script on a clock that lets every wait pass at once, and
// returns what it published until it held.
std::vector<MonitorSnapshot> run_session(ScriptedAgent& agent, ScriptedStarter& starter,
                                         MonitorSessionDelays delays = {},
                                         std::function<std::optional<AgentStartResult>()> start_outcome = {}) {
    Publications publications;
    FakeWaitClock clock;
    MonitorDependencies dependencies = agent.dependencies(starter.function());
    dependencies.start_outcome = std::move(start_outcome);
    MonitorSession session(publications.callback(), std::move(dependencies), delays, clock);
    session.start();
    EXPECT_TRUE(agent.wait_until_held());
    session.stop();
    return publications.snapshots();
}

std::vector<ScriptedAgent::Attempt> failures(int count, const std::string& text = "WaitNamedPipeW: not found") {
    return std::vector<ScriptedAgent::Attempt>(static_cast<std::size_t>(count), {text, {}});
}

TEST(MonitorSessionTest, RefusesIncompleteSetUpInOrder) {
    ScriptedAgent agent({});
    ScriptedStarter starter({started});
    const auto callback = [](const MonitorSnapshot&) {};
    EXPECT_EQ(error_text<std::invalid_argument>([&] {
                  MonitorSession({}, agent.dependencies(starter.function()), {-1, 0, 0, 0});
              }),
              "MonitorSession requires a callback");
    EXPECT_EQ(error_text<std::invalid_argument>([&] {
                  MonitorSession(callback, agent.dependencies({}), {-1, 0, 0, 0});
              }),
              "MonitorSession requires complete dependencies");
    EXPECT_EQ(error_text<std::invalid_argument>([&] {
                  MonitorSession(callback, {{}, starter.function(), {}, {}}, {});
              }),
              "MonitorSession requires complete dependencies");
    for (const MonitorSessionDelays delays : {MonitorSessionDelays{-1, 0, 0, 0}, MonitorSessionDelays{0, -1, 0, 0},
                                              MonitorSessionDelays{0, 0, -1, 0}, MonitorSessionDelays{0, 0, 0, -1}}) {
        EXPECT_EQ(error_text<std::invalid_argument>(
                      [&] { MonitorSession(callback, agent.dependencies(starter.function()), delays); }),
                  "MonitorSession delays cannot be negative");
    }
    EXPECT_EQ(error_text<std::invalid_argument>([&] {
                  MonitorSession(callback, agent.dependencies(starter.function()), {0, 0, 0, 0});
              }),
              client::testing::no_error);
}

TEST(MonitorSessionTest, WithoutServiceOrAgentTheFirstWordIsUnavailableWithTheOffer) {
    ScriptedAgent agent(failures(2));
    ScriptedStarter starter({not_installed});
    EXPECT_EQ(shown(run_session(agent, starter)), (std::vector<Shown>{{unavailable, not_installed.message, true},
                                                                      {unavailable, not_installed.message, true}}));
}

// One failure a second (the reconnect delay): the service's start shows as "starting" for
// the first 15 s of the outage, then the offer comes.
TEST(MonitorSessionTest, AStartedServiceShowsAsStartingForTheGraceThenAsUnavailable) {
    ScriptedAgent agent(failures(17));
    ScriptedStarter starter({started});
    std::vector<Shown> expected{{starting, "", false}};
    for (int second = 0; second < 15; ++second) {
        expected.push_back({starting, "WaitNamedPipeW: not found", false});
    }
    expected.push_back({unavailable, "WaitNamedPipeW: not found", true});
    expected.push_back({unavailable, "WaitNamedPipeW: not found", true});
    EXPECT_EQ(shown(run_session(agent, starter)), expected);
    EXPECT_EQ(starter.calls(), 1u);
}

// "Already running" says nothing about why the pipe failed: the pipe's text stays.
TEST(MonitorSessionTest, AStartMessageReplacesTheFailureOnlyWhenTheStartFailed) {
    const std::string pipe_failure = "ReadFile: The pipe has been ended";
    const AgentStartResult refused{AgentStartState::failed, "Access is denied"};
    const AgentStartResult failed_without_text{AgentStartState::failed, std::string()};
    struct Case {
        const AgentStartResult& start;
        std::vector<Shown> expected;  // a failure within the grace, then one after it
    };
    const Case cases[] = {
        {running, {{starting, "", false}, {starting, pipe_failure, false}, {unavailable, pipe_failure, true}}},
        {refused, {{unavailable, refused.message, false}, {unavailable, refused.message, true}}},
        {failed_without_text, {{unavailable, pipe_failure, false}, {unavailable, pipe_failure, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.message);
        ScriptedAgent agent(failures(2, pipe_failure));
        ScriptedStarter starter({c.start});
        // A grace of one reconnect delay: the second failure comes when it has passed.
        EXPECT_EQ(shown(run_session(agent, starter, {1500, 1000, 30000, 1000})), c.expected);
    }
}

TEST(MonitorSessionTest, AStarterThatThrowsCountsAsAFailedStart) {
    ScriptedAgent agent(failures(1));
    std::vector<MonitorSnapshot> snapshots;
    {
        Publications publications;
        FakeWaitClock clock;
        MonitorSession session(publications.callback(),
                               agent.dependencies([](std::stop_token) -> AgentStartResult { throw 42; }), {}, clock);
        session.start();
        ASSERT_TRUE(agent.wait_until_held());
        session.stop();
        snapshots = publications.snapshots();
    }
    EXPECT_EQ(shown(snapshots), (std::vector<Shown>{{unavailable, "Unable to start the Agent service.", false}}));
}

TEST(MonitorSessionTest, PublishesTheHandshakeTheSnapshotAndEachDelta) {
    ScriptedAgent agent({{"", {snapshot_message(2, true), delta_message(2, 3, true), delta_message(3, 4)}}});
    ScriptedStarter starter({not_installed});
    const std::vector<MonitorSnapshot> snapshots = run_session(agent, starter);
    ASSERT_EQ(snapshots.size(), 4u);

    EXPECT_EQ(snapshots[0].state, waiting);
    EXPECT_EQ(snapshots[0].agent_version, "1.0.3");
    EXPECT_EQ(snapshots[0].flows, nullptr);

    const MonitorSnapshot& first = snapshots[1];
    EXPECT_EQ(first.state, monitoring);
    EXPECT_EQ(first.sequence, 2u);
    EXPECT_EQ(first.flow_count, 1u);
    EXPECT_EQ(first.application_count, 1u);
    EXPECT_EQ(first.process_count, 1u);
    EXPECT_EQ(first.input_events, 7u);
    EXPECT_EQ(first.total_upload, 100u);
    EXPECT_EQ(first.total_download, 200u);
    EXPECT_GT(first.upload_rate, 0u);
    EXPECT_GT(first.download_rate, first.upload_rate);
    ASSERT_EQ(first.applications.size(), 1u);
    EXPECT_EQ(first.applications[0].display_name, "Chat");
    ASSERT_NE(first.flows, nullptr);
    EXPECT_EQ(first.flows->size(), 1u);
    EXPECT_EQ(first.message, "");

    const MonitorSnapshot& last = snapshots[3];
    EXPECT_EQ(snapshots[2].state, monitoring);
    EXPECT_EQ(last.state, inactive);
    EXPECT_EQ(last.sequence, 4u);
    EXPECT_EQ(last.flow_count, 2u);
    EXPECT_EQ(last.application_count, 1u);  // kept: the delta carried no applications
    EXPECT_EQ(last.process_count, 1u);      // the model's list
    EXPECT_EQ(last.input_events, 9u);
    EXPECT_EQ(last.agent_version, "1.0.3");
    EXPECT_EQ(last.processes, first.processes);  // the same list, shared
    // Built into the rows published before, and built whole again.
    ASSERT_EQ(last.applications.size(), 1u);
    EXPECT_EQ(last.applications[0].display_name, "Chat");
    EXPECT_EQ(last.applications[0].connection_count, 2u);
    EXPECT_EQ(last.total_upload, 100u);
}

// The rates are what flows now: while the agent is away nothing does.
TEST(MonitorSessionTest, FailuresAfterDataKeepTheTotalsButShowNoRates) {
    ScriptedAgent agent({{"", {snapshot_message(2), delta_message(3, 5)}}, {"", {snapshot_message(10)}}});
    ScriptedStarter starter({started});
    const std::vector<MonitorSnapshot> snapshots = run_session(agent, starter);
    ASSERT_EQ(snapshots.size(), 6u);
    EXPECT_EQ(shown(snapshots), (std::vector<Shown>{{starting, "", false},
                                                    {waiting, "", false},
                                                    {inactive, "", false},
                                                    {starting, "Agent delta sequence gap", false},
                                                    {waiting, "", false},
                                                    {inactive, "", false}}));
    const MonitorSnapshot& failure = snapshots[3];
    EXPECT_EQ(failure.upload_rate, 0u);
    EXPECT_EQ(failure.download_rate, 0u);
    EXPECT_EQ(failure.total_upload, 100u);
    EXPECT_EQ(failure.sequence, 2u);
    EXPECT_EQ(failure.flows, nullptr);
    EXPECT_TRUE(failure.applications.empty());
    EXPECT_EQ(snapshots[5].sequence, 10u);  // a new model for the new connection
}

// The agent answers the hello and then says nothing: the session says it stopped answering,
// however long it holds its pipe, and no elevated agent is offered, which could not take the
// pipe from it. A start asked for since, that fails, is told after it; the one asked for before
// it answered is not its reason.
TEST(MonitorSessionTest, AHungAgentIsSaidToStopAnsweringAndALaterStartFailureFollows) {
    std::vector<ScriptedAgent::Attempt> attempts{{"", {Silence{}}}};
    attempts.insert(attempts.end(), 5, {Silence{}, {}});
    ScriptedAgent agent(attempts);
    ScriptedStarter starter({not_installed});
    // A failure a second; the next start request 3 s after the first.
    EXPECT_EQ(shown(run_session(agent, starter, {1500, 1000, 3000, 15000})),
              (std::vector<Shown>{{waiting, "", false},
                                  {unresponsive, "", false},
                                  {unresponsive, "", false},
                                  {unresponsive, "", false},
                                  {unresponsive, not_installed.message, false},
                                  {unresponsive, not_installed.message, false},
                                  {unresponsive, not_installed.message, false}}));
    EXPECT_EQ(starter.calls(), 2u);
}

// An agent that is there (it answered a moment ago, or holds its pipe) is never called
// unavailable nor offered to be replaced; one that answered and then went away is, once the
// grace after its last answer has passed.
TEST(MonitorSessionTest, AnAgentThatIsThereIsNeverUnavailableNorOffered) {
    const std::string fault = "Agent message is not a snapshot";
    const std::string gone = "WaitNamedPipeW: not found";
    struct Case {
        const char* name;
        std::vector<ScriptedAgent::Attempt> attempts;
        std::vector<Shown> failures;  // what each failure showed, in order
    };
    std::vector<Case> cases;
    cases.push_back({"a fault after every handshake", std::vector<ScriptedAgent::Attempt>(20, {"", {fault}}),
                     std::vector<Shown>(20, {starting, fault, false})});
    cases.push_back({"a pipe held from the start", std::vector<ScriptedAgent::Attempt>(20, {Silence{}, {}}),
                     std::vector<Shown>(20, {unresponsive, "", false})});
    Case gone_after_data{"gone after data", {{"", {snapshot_message(2), std::string("ReadFile: broken pipe")}}}, {}};
    gone_after_data.attempts.insert(gone_after_data.attempts.end(), 17, {gone, {}});
    gone_after_data.failures.push_back({starting, "ReadFile: broken pipe", false});
    // A failure a second: the 15 within the grace after the last answer, then the offer.
    gone_after_data.failures.insert(gone_after_data.failures.end(), 14, {starting, gone, false});
    gone_after_data.failures.insert(gone_after_data.failures.end(), 3, {unavailable, not_installed.message, true});
    cases.push_back(std::move(gone_after_data));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAgent agent(c.attempts);
        ScriptedStarter starter({not_installed});
        std::vector<Shown> failures;
        for (const Shown& publication : shown(run_session(agent, starter))) {
            if (publication.state != waiting && publication.state != inactive) {
                failures.push_back(publication);
            }
        }
        EXPECT_EQ(failures, c.failures);
    }
}

// The agent the service started gave up: its reason stands in the message, as for a start
// that failed, and stays in view while the service is started again.
TEST(MonitorSessionTest, AStartedAgentThatGaveUpSaysWhy) {
    ScriptedAgent agent(failures(4));
    ScriptedStarter starter({started});
    const AgentStartResult refused{AgentStartState::failed, "The history database was written by a newer Vantrel."};
    std::vector<std::optional<AgentStartResult>> outcomes{std::nullopt, refused, std::nullopt, std::nullopt};
    std::size_t asked = 0;
    // Start requests at 0 s and, with a retry interval of 2 s, at the third failure.
    const std::vector<MonitorSnapshot> snapshots =
        run_session(agent, starter, {1500, 1000, 2000, 5000}, [&] { return outcomes.at(asked++); });
    EXPECT_EQ(shown(snapshots), (std::vector<Shown>{{starting, "", false},
                                                    {starting, "WaitNamedPipeW: not found", false},
                                                    {unavailable, refused.message, false},
                                                    {unavailable, refused.message, false},
                                                    {unavailable, refused.message, false}}));
    EXPECT_EQ(starter.calls(), 2u);
}

// Whatever escapes, the worker reports it and goes on to its next attempt.
TEST(MonitorSessionTest, FailuresNoPublicationCarriesAreReportedAndTheWorkerGoesOn) {
    ScriptedAgent agent({{"", {Oddity{}}}, {"first failure", {}}, {"", {snapshot_message(2)}}});
    ScriptedStarter starter({{AgentStartState::failed, ""}});  // the failures keep their own texts
    Publications publications;
    FakeWaitClock clock;
    MonitorSession session(
        [&](const MonitorSnapshot& snapshot) {
            publications.callback()(snapshot);
            if (snapshot.message == "first failure") {
                throw std::runtime_error("the window is gone");  // outside an attempt
            }
        },
        agent.dependencies(starter.function()), {}, clock);
    session.start();
    ASSERT_TRUE(agent.wait_until_held());
    session.stop();
    EXPECT_EQ(agent.reports(), (std::vector<std::string>{"The Agent link failed unexpectedly", "the window is gone"}));
    // The agent answered a moment ago: the failures are reconnected from.
    EXPECT_EQ(shown(publications.snapshots()),
              (std::vector<Shown>{{waiting, "", false},
                                  {starting, "The Agent link failed unexpectedly", false},
                                  {starting, "first failure", false},
                                  {waiting, "", false},
                                  {inactive, "", false}}));
}

TEST(MonitorSessionTest, AsksForAStartAgainEveryRetryIntervalOfAnOutage) {
    // A failure a second: start requests at 0 s, then at the failures 30 s and 60 s in.
    ScriptedAgent agent(failures(62));
    ScriptedStarter starter({started});
    const std::vector<MonitorSnapshot> snapshots = run_session(agent, starter);
    EXPECT_EQ(starter.calls(), 3u);
    // Each new start opens no new grace: the outage began with the first failure.
    EXPECT_EQ(snapshots.back().state, unavailable);
    EXPECT_TRUE(snapshots.back().offer_elevated_start);
}

TEST(MonitorSessionTest, ACallbackFailureFailsTheAttempt) {
    ScriptedAgent agent({{"", {snapshot_message(2)}}});
    ScriptedStarter starter({not_installed});
    Publications publications;
    FakeWaitClock clock;
    bool thrown = false;
    MonitorSession session(
        [&](const MonitorSnapshot& snapshot) {
            if (snapshot.state == waiting && !thrown) {
                thrown = true;
                throw std::runtime_error("the window is gone");
            }
            publications.callback()(snapshot);
        },
        agent.dependencies(starter.function()), {}, clock);
    session.start();
    ASSERT_TRUE(agent.wait_until_held());
    session.stop();
    // The agent did answer: it is reconnected to, not replaced.
    EXPECT_EQ(shown(publications.snapshots()), (std::vector<Shown>{{starting, "the window is gone", false}}));
}

TEST(MonitorSessionTest, DelaysOfZeroAreTakenAsTheyAre) {
    ScriptedAgent agent(failures(3));
    ScriptedStarter starter({not_installed});
    run_session(agent, starter, {0, 0, 0, 0});
    EXPECT_EQ(agent.connect_timeouts(), (std::vector<std::int64_t>{0, 0, 0, 0}));
}

TEST(MonitorSessionTest, StopBeforeStartOrTwiceDoesNothingAndStartRunsAgain) {
    ScriptedAgent agent({});
    ScriptedStarter starter({started});
    Publications publications;
    FakeWaitClock clock;
    MonitorSession session(publications.callback(), agent.dependencies(starter.function()), {}, clock);
    session.stop();
    session.start();
    session.start();  // the worker exists: nothing more
    ASSERT_TRUE(agent.wait_until_held());
    session.stop();
    session.stop();
    EXPECT_EQ(shown(publications.snapshots()), (std::vector<Shown>{{starting, "", false}}));
    EXPECT_EQ(starter.calls(), 1u);
}

TEST(MonitorSessionTest, AStopEndsAStartThatWaitsAndNothingIsPublished) {
    ScriptedAgent agent({});
    std::promise<void> asked;
    Publications publications;
    MonitorSession session(publications.callback(), agent.dependencies([&](std::stop_token stop) {
        asked.set_value();
        while (!stop.stop_requested()) {
            Sleep(1);
        }
        return AgentStartResult{AgentStartState::failed, "stopped"};
    }),
                           {});
    session.start();
    asked.get_future().wait();
    session.stop();
    EXPECT_TRUE(publications.snapshots().empty());
    EXPECT_TRUE(agent.connect_timeouts().empty());
}

}  // namespace
}  // namespace vantrel::runtime
