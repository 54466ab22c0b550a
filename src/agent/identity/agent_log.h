// The agent's one log, "agent-service.log" under ProgramData\Vantrel, shared by every
// agent process (process mode, the service and its worker).
#pragma once

#include <string_view>

namespace vantrel {

// Writes `message` as one ERROR line. Called from error handlers that must finish
// their own work, so a failure of the log itself never escapes.
void log_agent_event(std::string_view message) noexcept;

}  // namespace vantrel
