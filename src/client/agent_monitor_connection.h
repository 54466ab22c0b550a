// What a monitor session uses unless told otherwise: a connection on the agent's live pipe,
// a starter of the installed agent service that follows what became of its start, and the
// debugger's output for the failures no publication carries.
#pragma once

#include <cstdint>
#include <stop_token>

#include "base/wait_clock.h"
#include "client/agent_pipe_system.h"
#include "client/agent_service_start.h"
#include "client/monitor_session.h"

namespace vantrel::runtime {

// The agent sends a delta every second; this many seconds of silence mean the stream is dead.
inline constexpr std::int64_t agent_silence_limit_ms = 5000;

// The connection opens the live pipe, moved by "VANTREL_TEST_PIPE_NAME" as the agent's
// diagnostic modes move it (an invalid value fails each attempt with its text), and
// skips every frame but "delta" while it waits for one. The snapshot after the hello and
// each delta must arrive within `agent_silence_limit_ms`, else the read fails with "The
// Agent did not answer in time". `system` is what it waits with and asks the system
// through. The starter is `make_agent_start_result` on the same clock; a start's outcome
// is read from the stopped service and worded with `texts`; reports go to the debugger's
// output (OutputDebugStringW).
MonitorDependencies default_dependencies(AgentRefusalTexts texts, client::AgentPipeSystem system = {});

// The answer of `start_agent_service` as the session takes it.
AgentStartResult make_agent_start_result(const std::stop_token& stop, WaitClock& clock);

}  // namespace vantrel::runtime
