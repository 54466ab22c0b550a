// The agent's named-pipe servers: one pipe instance at a time, each connection verified
// and then handed whole to a handler on the serving thread; the loops differ only in how
// they decide to stop (a stop token, a time limit per wait, or a number of clients).
#pragma once

#include <chrono>
#include <cstdint>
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

// Serves one connection to its end. A standard exception from the handler ends only that
// connection, except a std::system_error other than ERROR_BROKEN_PIPE, ERROR_NO_DATA and
// ERROR_PIPE_NOT_CONNECTED (a client that went away), which ends the serving loop.
using PipeHandler = std::function<void(PipeConnection&)>;

// Every loop creates each instance with the agent's security (`agent_pipe_access`) and
// as the pipe's first instance, so a pipe someone else created under the same name makes
// the loop fail with "CreateNamedPipeW failed" instead of serving behind it. A client that
// fails the identity check, or whose identity cannot be read, is disconnected unserved and
// the loop goes on. Failures to create or connect an instance propagate. `inspector` finds
// out who a client is; tests stage clients through it.
//
// All waits, for a client and for each transfer of a connection, are overlapped and end
// within 25 ms of a stop request. A stop, or a client that misses its connection's time
// limit, ends that connection (the loop then decides whether to go on); at its end a
// connection waits, within the same limits, until the client has read everything.

// Waits for one client and serves it, or returns false without calling the handler once a
// stop is requested.
bool serve_until_stopped(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler,
                         PipeClientInspector& inspector = system_pipe_client_inspector());

// Serves connections one after another until a stop is requested.
void serve_pipe_loop(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler);

// Waits up to `first` for the first client, then up to `next` after each served client,
// and returns when a wait expires or once a stop is requested. `clock` measures the waits
// for clients; a limit that falls due during a connection leaves that connection alone.
void serve_with_timeouts(const std::wstring& pipe_name, std::chrono::milliseconds first, std::chrono::milliseconds next,
                         const PipeHandler& handler, WaitClock& clock = steady_wait_clock(),
                         const std::stop_token& stop = {});

// Serves exactly `count` connections, waiting for each without a time limit, or fewer when
// a stop ends a wait. A client turned away by the identity check, or whose handler failed,
// counts.
void serve_clients(const std::wstring& pipe_name, std::uint32_t count, const PipeHandler& handler,
                   PipeClientInspector& inspector = system_pipe_client_inspector(), const std::stop_token& stop = {});

// `serve_clients` on the monitor pipe.
void serve_monitor_clients(std::uint32_t count, const PipeHandler& handler, const std::stop_token& stop = {});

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

}  // namespace vantrel
