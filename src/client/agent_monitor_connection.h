// What a monitor session uses unless told otherwise: a connection on the agent's live pipe
// and a starter of the installed agent service.
#pragma once

#include "client/agent_pipe_system.h"
#include "client/monitor_session.h"

namespace vantrel::runtime {

// The connection opens the live pipe, moved by "VANTREL_TEST_PIPE_NAME" as the agent's
// diagnostic modes move it (an invalid value fails each attempt with its text), and
// skips every frame but "delta" while it waits for one; `system` is what it waits with
// and asks the system through. The starter is `start_agent_service` on the same clock.
MonitorDependencies default_dependencies(client::AgentPipeSystem system = {});

}  // namespace vantrel::runtime
