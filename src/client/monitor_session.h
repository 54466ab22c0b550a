// The desktop's live link to the agent: one worker thread that asks the agent service to
// start, holds the monitor pipe with reconnection, keeps a `MonitorModel` and hands a
// complete `MonitorSnapshot` to a callback after every step; when the agent cannot be
// reached it says why and whether to offer an elevated agent, and tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/wait_clock.h"
#include "client/agent_messages.h"
#include "client/agent_service_start.h"
#include "client/application_summaries.h"
#include "client/monitor_model.h"

namespace vantrel::runtime {

enum class MonitorState : std::uint32_t {
    connecting = 0,    // before the first publication; never published
    waiting = 1,       // handshake done, no agent snapshot applied yet
    monitoring = 2,    // data applied; the agent's trace collection is active
    inactive = 3,      // data applied; the agent reports its trace collection inactive
    unavailable = 4,   // the last attempt failed and no agent was there; the message says why
    starting = 5,      // the agent service was just started or found running, or an agent just answered
    unresponsive = 6,  // an agent holds the pipe but stopped answering; the message is a later start's failure
};

// One publication. Copyable: a copy copies the texts and summaries and shares the lists.
struct MonitorSnapshot {
    MonitorState state = MonitorState::connecting;
    std::string message;        // UTF-8; empty except in states 4, 5 and 6
    std::string agent_version;  // of the handshake
    // Counts the session's handshakes: a new number is a new connection, perhaps to another run
    // of the agent (0 before the first).
    std::uint64_t connection = 0;
    std::uint64_t sequence = 0;  // the model's, after the last message applied
    std::uint64_t flow_count = 0;
    std::uint64_t application_count = 0;
    std::uint64_t process_count = 0;
    std::uint64_t input_events = 0;
    bool etw_active = false;
    // The agent's history database works, as the last applied message said (states 2 and 3);
    // true where nothing said otherwise.
    bool storage_available = true;
    bool offer_elevated_start = false;  // only ever true in state 4
    // Sums over `applications`, stopping at 2^64 - 1. The rates are bytes per second now,
    // so 0 in states 4 to 6, when nothing flows from the agent.
    std::uint64_t upload_rate = 0;
    std::uint64_t download_rate = 0;
    std::uint64_t total_upload = 0;  // bytes
    std::uint64_t total_download = 0;
    std::vector<client::ApplicationSummary> applications;
    client::SharedFlowList flows;         // shared with the model; null until data was applied
    client::SharedProcessList processes;  // shared with the model; null until data was applied
};

// The stream to the agent for one attempt of the session. Every operation reports failure
// by exception, and by `client::AgentNotAnswering` when an agent is there but does not answer
// in time (it went silent, or holds the pipe); all run on the session's worker.
class MonitorConnection {
public:
    virtual ~MonitorConnection() = default;

    // Opens the stream and performs the handshake; `timeout_ms` bounds both.
    virtual client::HelloMessage connect(std::int64_t timeout_ms) = 0;
    virtual client::SnapshotMessage read_snapshot() = 0;  // the next message, as a snapshot
    // The next "delta" message, decoded into the records of `spare` (lists of an earlier
    // message nobody holds any more) to use their memory again.
    virtual client::DeltaMessage read_delta(client::LiveRecords spare) = 0;
};

// What the session talks to the agent through. The first two are required and get the
// worker's stop token: once the session stops, whatever they wait for must end (within a
// few tens of milliseconds). All run on the worker.
struct MonitorDependencies {
    // The connection of one attempt; null fails the attempt.
    std::function<std::unique_ptr<MonitorConnection>(std::stop_token)> connection_factory;
    std::function<AgentStartResult(std::stop_token)> start_agent;
    // Optional: after a start request answered started or running, whether the agent it set
    // going has given up since, as a failed start result saying why; empty while one may
    // still come. Asked after each failed attempt, so it must be quick.
    std::function<std::optional<AgentStartResult>()> start_outcome;
    // Optional: told of each failure that no publication can carry (one that is no standard
    // exception, or one outside an attempt); the session goes on all the same.
    std::function<void(std::string_view)> report;
};

// Milliseconds.
struct MonitorSessionDelays {
    std::int64_t connect_timeout = 1500;
    std::int64_t reconnect_delay = 1000;
    std::int64_t start_retry_interval = 30000;  // between two start requests
    std::int64_t start_grace = 15000;           // an outage this young after a start shows as state 5
};

// Owned by the desktop's main window; `start`, `stop` and destruction come from its thread,
// never from inside the callback. The callback runs on the worker, once per publication,
// never concurrently with itself and never under the session's lock; it receives a
// snapshot that lives until it returns and must hand it on by itself. It must not throw: a
// failure while connected counts as that attempt's failure, any other is reported.
//
// The outage, which decides between "starting" and "unavailable" and when to offer an
// elevated agent, lasts from the first failed attempt until an agent snapshot has been
// applied: a handshake alone does not end it. Yet an agent that is there is never reported
// unavailable, nor replaced by an elevated one (which could not take its pipe): while it holds
// the pipe without answering, the session says "unresponsive", and for `start_grace` after
// an attempt in which it answered the handshake, "starting".
class MonitorSession {
public:
    using Callback = std::function<void(const MonitorSnapshot&)>;

    // Throws std::invalid_argument "MonitorSession requires a callback", "MonitorSession
    // requires complete dependencies" or "MonitorSession delays cannot be negative", in
    // that order. Starts nothing. `clock` times the session's waits and the outage.
    MonitorSession(Callback callback, MonitorDependencies dependencies, MonitorSessionDelays delays,
                   WaitClock& clock = steady_wait_clock());

    ~MonitorSession();  // stops

    MonitorSession(const MonitorSession&) = delete;
    MonitorSession& operator=(const MonitorSession&) = delete;

    // Launches the worker unless it runs; throws std::system_error when no thread can be made.
    void start();

    // Asks the worker to stop and waits for it to end; it publishes nothing more. Does
    // nothing without a worker. The session may be started again afterwards.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::runtime
