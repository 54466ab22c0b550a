#include "client/monitor_session.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/saturating_math.h"
#include "client/agent_not_answering.h"
#include "client/stoppable_pause.h"

namespace vantrel::runtime {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;
using Milliseconds = std::chrono::milliseconds;

// What an attempt fails with, and what is reported, when the failure is no standard exception.
constexpr char unexpected_failure[] = "The Agent link failed unexpectedly";

bool found_an_agent(AgentStartState state) {
    return state == AgentStartState::started || state == AgentStartState::running;
}

// The worker loop of one run of a session: its memory across attempts (the last start
// request and the outage) and the working snapshot it publishes. Lives on the worker.
class SessionRun {
public:
    SessionRun(const MonitorSession::Callback& callback, const MonitorDependencies& dependencies,
               const MonitorSessionDelays& delays, WaitClock& clock, std::stop_token stop)
        : callback_(callback), dependencies_(dependencies), delays_(delays), clock_(clock), stop_(std::move(stop)) {}

    // Whatever fails, the worker goes on to its next attempt; only the stop ends it.
    void run() noexcept {
        guarded([this] { begin(); });
        while (!stop_.stop_requested()) {
            guarded([this] { try_attempt(); });
            if (pause_for_reconnect()) {
                return;
            }
        }
    }

private:
    template <typename Step>
    void guarded(Step&& step) noexcept {
        try {
            step();
        } catch (const std::exception& error) {
            report(error.what());
        } catch (...) {
            report(unexpected_failure);
        }
    }

    void report(std::string_view text) noexcept {
        try {
            if (dependencies_.report) {
                dependencies_.report(text);
            }
        } catch (...) {
            // Nowhere else to tell it.
        }
    }

    bool pause_for_reconnect() noexcept {
        try {
            return client::pause_unless_stopped(clock_, stop_, Milliseconds(delays_.reconnect_delay));
        } catch (const std::exception& error) {
            report(error.what());
            return stop_.stop_requested();
        }
    }

    void begin() {
        request_start();
        if (!stop_.stop_requested() && found_an_agent(last_start_.state)) {
            working_.state = MonitorState::starting;
            publish();
        }
    }

    void request_start() {
        last_start_time_ = clock_.now();
        try {
            last_start_ = dependencies_.start_agent(stop_);
        } catch (const std::exception& error) {
            last_start_ = {AgentStartState::failed, error.what()};
        } catch (...) {
            last_start_ = {AgentStartState::failed, "Unable to start the Agent service."};
        }
    }

    // One attempt and, unless the stop ended it, the publication of why it failed.
    void try_attempt() {
        std::string failure;
        bool silent = false;
        try {
            attempt();
            return;
        } catch (const client::AgentNotAnswering& error) {
            failure = error.what();
            silent = true;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            report(unexpected_failure);
            failure = unexpected_failure;
        }
        if (!stop_.stop_requested()) {
            report_failure(std::move(failure), silent);
        }
    }

    // One connection, from the handshake until it fails or the stop ends it. Its
    // connection and model go before the failure is reported.
    void attempt() {
        working_ = MonitorSnapshot{};
        working_.connection = connections_;
        answered_ = false;
        const std::unique_ptr<MonitorConnection> connection = dependencies_.connection_factory(stop_);
        if (!connection) {
            throw std::runtime_error("Monitor connection factory returned null");
        }
        const client::HelloMessage hello = connection->connect(delays_.connect_timeout);
        answered_ = true;
        working_.connection = ++connections_;
        working_.state = MonitorState::waiting;
        working_.agent_version = hello.agentVersion;
        callback_(working_);  // the working snapshot keeps its contents

        client::SnapshotMessage snapshot = connection->read_snapshot();
        client::MonitorModel model;
        working_.sequence = snapshot.payloadSequence;
        working_.flow_count = snapshot.flows.size();
        working_.application_count = snapshot.applications.size();
        working_.process_count = snapshot.processes.size();
        take_health(snapshot.health);
        model.apply_snapshot(std::move(snapshot));
        // Only data ends the outage: an agent that answers the hello and then fails every
        // time is as unavailable as one that never answers.
        outage_start_.reset();
        silent_ = false;
        given_up_.reset();
        publish_model(model);

        while (!stop_.stop_requested()) {
            client::DeltaMessage delta = connection->read_delta(model.take_spare_records());
            working_.flow_count = delta.flows.size();
            if (delta.hasApplications) {
                working_.application_count = delta.applications.size();
            }
            working_.process_count = delta.hasProcesses  ? delta.processes.size()
                                     : model.processes() ? model.processes()->size()
                                                         : 0;
            take_health(delta.health);
            model.apply_delta(std::move(delta));
            working_.agent_version = hello.agentVersion;
            working_.message.clear();
            publish_model(model);
        }
    }

    void take_health(const client::CollectorHealthRecord& health) {
        working_.input_events = health.inputEvents;
        working_.etw_active = health.etwActive;
        working_.storage_available = health.storageAvailable;
    }

    void publish_model(const client::MonitorModel& model) {
        std::vector<client::ApplicationSummary> applications =
            model.build_application_summaries(std::move(recycled_applications_));
        working_.upload_rate = working_.download_rate = working_.total_upload = working_.total_download = 0;
        for (const client::ApplicationSummary& application : applications) {
            working_.upload_rate = saturating_add(working_.upload_rate, application.send_rate);
            working_.download_rate = saturating_add(working_.download_rate, application.receive_rate);
            working_.total_upload = saturating_add(working_.total_upload, application.bytes_sent);
            working_.total_download = saturating_add(working_.total_download, application.bytes_received);
        }
        working_.applications = std::move(applications);
        working_.flows = model.flows();
        working_.processes = model.processes();
        working_.sequence = model.sequence();
        working_.state = working_.etw_active ? MonitorState::monitoring : MonitorState::inactive;
        publish();
    }

    // Hands the working snapshot's texts and lists to the callback; its numbers and flags
    // stay for the next publication.
    void publish() {
        MonitorSnapshot published = std::move(working_);
        working_.message.clear();
        working_.agent_version.clear();
        working_.applications.clear();
        working_.flows.reset();
        working_.processes.reset();
        callback_(published);
        // The callback has copied what it keeps.
        if (!published.applications.empty()) {
            recycled_applications_ = std::move(published.applications);
        }
    }

    // Publishes why the attempt failed, unless a stop came during a start request. `silent`:
    // the agent was there but did not answer in time.
    void report_failure(std::string text, bool silent) {
        working_.state = MonitorState::unavailable;
        working_.message = std::move(text);
        working_.upload_rate = 0;
        working_.download_rate = 0;
        working_.offer_elevated_start = false;
        const TimePoint failed_at = clock_.now();
        outage_start_ = outage_start_.value_or(failed_at);
        if (answered_) {
            last_answer_ = failed_at;
        }
        if (silent && !silent_) {
            started_since_silence_ = false;
        }
        silent_ = silent;
        if (failed_at - last_start_time_ >= Milliseconds(delays_.start_retry_interval)) {
            request_start();
            if (stop_.stop_requested()) {
                return;
            }
            started_since_silence_ = silent_;
        }
        const AgentStartResult start = start_as_known();
        // "Already running" says nothing about why the pipe failed; only a start that could
        // not happen, or an agent that gave up, explains the failure better than the pipe's
        // own text.
        const bool start_explains =
            (start.state == AgentStartState::not_installed || start.state == AgentStartState::failed) &&
            !start.message.empty();
        if (silent_) {
            // The state says what happened; a start asked for since adds why no agent replaced it.
            working_.state = MonitorState::unresponsive;
            working_.message = start_explains && started_since_silence_ ? start.message : std::string();
            publish();
            return;
        }
        const TimePoint now = clock_.now();
        if (last_answer_ && now - *last_answer_ < Milliseconds(delays_.start_grace)) {
            // An agent that answered a moment ago is reconnected to, not replaced.
            working_.state = MonitorState::starting;
            publish();
            return;
        }
        bool offer = true;
        if (start.state != AgentStartState::not_installed && now - *outage_start_ < Milliseconds(delays_.start_grace)) {
            if (found_an_agent(start.state)) {
                working_.state = MonitorState::starting;
                publish();
                return;
            }
            offer = false;
        }
        if (start_explains) {
            working_.message = start.message;
        }
        working_.offer_elevated_start = offer;
        publish();
    }

    // The last start request's answer or, once the agent it set going has given up, how.
    // A later request's agent is taken to fail the same way until its own outcome is known,
    // so the reason stays in view while the service is started again.
    AgentStartResult start_as_known() {
        if (!found_an_agent(last_start_.state) || !dependencies_.start_outcome) {
            return last_start_;
        }
        std::optional<AgentStartResult> outcome;
        guarded([&] { outcome = dependencies_.start_outcome(); });
        if (outcome) {
            given_up_ = std::move(outcome);
        }
        return given_up_.value_or(last_start_);
    }

    const MonitorSession::Callback& callback_;
    const MonitorDependencies& dependencies_;
    const MonitorSessionDelays& delays_;
    WaitClock& clock_;
    const std::stop_token stop_;
    MonitorSnapshot working_;
    // Rows published before, their contents no longer needed: the next build reuses them.
    std::vector<client::ApplicationSummary> recycled_applications_;
    AgentStartResult last_start_;
    TimePoint last_start_time_;
    std::optional<TimePoint> outage_start_;     // of the current run of failed attempts
    std::optional<AgentStartResult> given_up_;  // how a started agent failed in this outage
    bool answered_ = false;                     // the current attempt's agent answered the handshake
    std::uint64_t connections_ = 0;             // handshakes so far
    std::optional<TimePoint> last_answer_;      // end of the last attempt whose agent answered
    bool silent_ = false;                       // the last failure was an agent that did not answer
    bool started_since_silence_ = false;        // a start was asked for since the agent fell silent
};

}  // namespace

// Owns the worker thread. The mutex guards only `worker_`; `start` and `stop` come from
// the owner's thread, everything else runs on the worker.
class MonitorSession::Impl {
public:
    Impl(Callback callback, MonitorDependencies dependencies, MonitorSessionDelays delays, WaitClock& clock)
        : callback_(std::move(callback)), dependencies_(std::move(dependencies)), delays_(delays), clock_(clock) {}

    void start() {
        const std::lock_guard lock(mutex_);
        if (!worker_.joinable()) {
            worker_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
        }
    }

    void stop() {
        std::jthread worker;
        {
            const std::lock_guard lock(mutex_);
            if (!worker_.joinable()) {
                return;
            }
            worker_.request_stop();
            worker = std::move(worker_);
        }
        worker.join();
    }

private:
    void run(std::stop_token stop) noexcept {
        SessionRun(callback_, dependencies_, delays_, clock_, std::move(stop)).run();
    }

    const Callback callback_;
    const MonitorDependencies dependencies_;
    const MonitorSessionDelays delays_;
    WaitClock& clock_;
    std::mutex mutex_;
    std::jthread worker_;
};

MonitorSession::MonitorSession(Callback callback, MonitorDependencies dependencies, MonitorSessionDelays delays,
                               WaitClock& clock) {
    if (!callback) {
        throw std::invalid_argument("MonitorSession requires a callback");
    }
    if (!dependencies.connection_factory || !dependencies.start_agent) {
        throw std::invalid_argument("MonitorSession requires complete dependencies");
    }
    if (delays.connect_timeout < 0 || delays.reconnect_delay < 0 || delays.start_retry_interval < 0 ||
        delays.start_grace < 0) {
        throw std::invalid_argument("MonitorSession delays cannot be negative");
    }
    impl_ = std::make_unique<Impl>(std::move(callback), std::move(dependencies), delays, clock);
}

MonitorSession::~MonitorSession() {
    stop();
}

void MonitorSession::start() {
    impl_->start();
}

void MonitorSession::stop() {
    impl_->stop();
}

}  // namespace vantrel::runtime
