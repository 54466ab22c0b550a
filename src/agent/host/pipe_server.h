// The agent's named-pipe servers: each connection verified and then handed whole to a
// handler; the serial loops serve one client after another on one instance and differ only
// in how they decide to stop (a stop token, a time limit per wait, or a number of clients),
// the concurrent loop serves up to a fixed number of clients at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "agent/host/pipe_client_identity.h"
#include "agent/host/pipe_connection.h"
#include "base/agent_endpoints.h"
#include "base/wait_clock.h"

namespace vantrel {

// How long a client may take from connecting until its request is in: the hello, and on
// the query pipe the one request after it. Every connection starts with this limit on its
// transfers; the handler sets the next ones (`ByteStream::limit_time`).
inline constexpr std::chrono::milliseconds client_request_limit{5000};

// How long a loop that could not create its pipe waits before it tries again.
inline constexpr std::chrono::milliseconds pipe_creation_retry{1000};

// Serves one connection to its end. A standard exception from the handler ends only that
// connection, except a std::system_error other than ERROR_BROKEN_PIPE, ERROR_NO_DATA and
// ERROR_PIPE_NOT_CONNECTED (a client that went away), which ends a serial loop.
using PipeHandler = std::function<void(PipeConnection&)>;

// A failure that a loop outlives, as told to its `PipeFailureReport`.
enum class PipeFailure {
    creation,  // an instance could not be created: someone else may hold the name
    serving,   // concurrent loop: a system error ended one connection, or an instance stopped listening
};

// Told of each failure a loop outlives; a run of failed creations of the pipe is told once,
// at its first.
using PipeFailureReport = std::function<void(PipeFailure, const std::exception&)>;

// The log line of a failure of the loop on `pipe_name`: the code VANTREL-IPC-001, the
// pipe's name and the error's text.
std::string pipe_failure_log_line(const std::wstring& pipe_name, const std::exception& error);

// Every loop holds the pipe name for as long as it runs: its instances are created before
// the first wait and kept, each disconnected after a client and listening again, so no
// program can create an instance of the name between two clients and take the clients
// that follow. The first instance is created as the pipe's first instance, so a pipe
// someone else created under the same name fails it with "CreateNamedPipeW failed" instead
// of serving behind it; a loop given a `PipeFailureReport` reports that and tries again
// every `pipe_creation_retry` until it may stop, any other propagates it. Every instance
// has the agent's security (`agent_pipe_access`). A client that fails the identity check,
// or whose identity cannot be read, is disconnected unserved and the loop goes on.
// `inspector` finds out who a client is; tests stage clients through it.
//
// All waits, for a client and for each transfer of a connection, are overlapped and end
// within 25 ms of a stop request. A stop, or a client that misses its connection's time
// limit, ends that connection (the loop then decides whether to go on); at its end a
// connection waits, within the same limits, until the client has read everything. That
// wait is watched by a watchdog each serving thread keeps for all its connections (each
// instance's thread in the concurrent loop), so serving a client starts no thread.

// Waits for one client and serves it, or returns false without calling the handler once a
// stop is requested. Gives the name up when it returns.
bool serve_until_stopped(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler,
                         PipeClientInspector& inspector = system_pipe_client_inspector());

// Serves connections one after another until a stop is requested.
void serve_pipe_loop(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler);

// Waits up to `first` for the first client, then up to `next` after each served client,
// and returns when a wait expires or once a stop is requested. `clock` measures the waits
// for clients; a limit that falls due during a connection leaves that connection alone.
// Time spent trying to create the pipe counts towards the first wait.
void serve_with_timeouts(const std::wstring& pipe_name, std::chrono::milliseconds first, std::chrono::milliseconds next,
                         const PipeHandler& handler, WaitClock& clock = steady_wait_clock(),
                         const std::stop_token& stop = {}, const PipeFailureReport& report = {});

// Serves exactly `count` connections, waiting for each without a time limit, or fewer when
// a stop ends a wait. A client turned away by the identity check, or whose handler failed,
// counts.
void serve_clients(const std::wstring& pipe_name, std::uint32_t count, const PipeHandler& handler,
                   PipeClientInspector& inspector = system_pipe_client_inspector(), const std::stop_token& stop = {},
                   const PipeFailureReport& report = {});

// `serve_clients` on the monitor pipe.
void serve_monitor_clients(std::uint32_t count, const PipeHandler& handler, const std::stop_token& stop = {},
                           const PipeFailureReport& report = {});

// Serves up to `capacity` connections at once until a stop is requested, on `capacity`
// instances created up front (the pipe's whole instance count, so nobody can add one),
// each with a thread of its own that waits for a client, serves it and listens again. A
// client that holds a connection without a word holds only its own instance, for its time
// limit; with every instance busy, the next client waits until one listens again. A system
// error in a connection is reported and ends only that connection. An instance that fails
// to listen is reported and given up; when none is left, the pipe is created again. Returns
// once every connection has ended after the stop, which ends them without waiting for their
// limits. `clock` measures the connections' time limits and the pauses before the pipe is
// created again.
void serve_pipe_concurrently(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler,
                             std::uint32_t capacity, const PipeFailureReport& report,
                             PipeClientInspector& inspector = system_pipe_client_inspector(),
                             WaitClock& clock = steady_wait_clock());

enum class ClientArrival {
    connected,
    gone,   // a client connected and hung up again before the wait saw it: nobody to serve
    ended,  // the stop or the deadline came first; a client that connected meanwhile was too late
};

// Waits for a client of the created instance `pipe` (opened for overlapped I/O), in slices
// of at most 25 ms on `clock`, until `stop` is requested or `deadline` (when given) has
// passed. Throws "ConnectNamedPipe failed" for any other failure.
ClientArrival await_pipe_client(HANDLE pipe, const std::stop_token& stop,
                                std::optional<std::chrono::steady_clock::time_point> deadline, WaitClock& clock);

// The same without a time limit and without slices: waits until a client comes or the
// manual-reset event `stop` is signalled.
ClientArrival await_pipe_client(HANDLE pipe, HANDLE stop);

}  // namespace vantrel
