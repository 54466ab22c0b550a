// The agent's named-pipe servers: one pipe instance at a time, each connection verified
// and then handed whole to a handler on the serving thread; the loops differ only in how
// they decide to stop (a stop token, a time limit per wait, or a number of clients).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "agent/host/pipe_client_identity.h"
#include "agent/host/pipe_connection.h"
#include "base/wait_clock.h"

namespace vantrel {

inline constexpr wchar_t monitor_pipe_name[] = L"\\\\.\\pipe\\Vantrel.Agent.v1";
inline constexpr wchar_t query_pipe_name[] = L"\\\\.\\pipe\\Vantrel.Agent.Query.v1";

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

// Waits for one client and serves it, or returns false without calling the handler once a
// stop is requested; the stop wakes the wait through `wake_pipe_server` within 25 ms.
bool serve_until_stopped(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler,
                         PipeClientInspector& inspector = system_pipe_client_inspector());

// Serves connections one after another until a stop is requested.
void serve_pipe_loop(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler);

// Waits up to `first` for the first client, then up to `next` after each served client,
// and returns when a wait expires or once a stop is requested: a stop ends a wait within
// 25 ms, and no wait begins after it. A connection is never cut short by the stop; the
// handler watches for it itself.
void serve_with_timeouts(const std::wstring& pipe_name, std::chrono::milliseconds first, std::chrono::milliseconds next,
                         const PipeHandler& handler, WaitClock& clock = steady_wait_clock(),
                         const std::stop_token& stop = {});

// Serves exactly `count` connections, waiting for each without a time limit. A client
// turned away by the identity check, or whose handler failed, counts.
void serve_clients(const std::wstring& pipe_name, std::uint32_t count, const PipeHandler& handler,
                   PipeClientInspector& inspector = system_pipe_client_inspector());

// `serve_clients` on the monitor pipe.
void serve_monitor_clients(std::uint32_t count, const PipeHandler& handler);

// Waits without a time limit for a client of the created instance `pipe`. Returns false
// when the client connected and hung up again before the wait began (an early stop's
// wake, or an impatient client): the instance is then connected to nobody. Throws
// "ConnectNamedPipe failed" for any other failure.
bool wait_for_pipe_client(HANDLE pipe);

// Connects to the pipe and hangs up at once, which releases a server waiting for a client.
// Never fails: when the one instance is busy with a real client the wake cannot connect
// and that connection goes on undisturbed.
void wake_pipe_server(const std::wstring& pipe_name) noexcept;

}  // namespace vantrel
