// Starting the installed agent service "Vantrel.Agent" for the caller's Windows session,
// which is how the unelevated desktop gets an agent without asking the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/wait_clock.h"

namespace vantrel::runtime {

enum class AgentStartState : std::uint32_t {
    started = 0,        // a start was requested
    running = 1,        // already running or starting
    not_installed = 2,  // no service "Vantrel.Agent"
    failed = 3,
};

struct AgentStartResult {
    AgentStartState state = AgentStartState::failed;
    std::string message;  // UTF-8; may be empty
};

// Asks the service manager to start the installed service with the caller's session id as
// its one argument, after checking that its command line runs an agent executable where
// one belongs (beside the running executable, or in ProgramData\Vantrel\Agent) and waiting,
// for at most 15 s on `clock`, while an earlier instance stops. Never installs, repairs or
// configures anything. Service manager failures come back as `failed` (or `not_installed`)
// with the system's text; a stop requested on `stop` ends the wait at once, as `failed`
// with "The Agent service start was stopped". Throws std::filesystem::filesystem_error
// only, when the path of an executable cannot be made absolute or its status not read.
// Any thread; several calls may run at once.
AgentStartResult start_agent_service(const std::stop_token& stop, WaitClock& clock = steady_wait_clock());

// Whether `configured`, a service's command line, starts `executable` (an absolute path)
// as the service: the quoted path and " --service", in any letter case, with surrounding
// spaces, tabs and line breaks ignored.
bool starts_agent_service(std::wstring_view configured, const std::filesystem::path& executable);

}  // namespace vantrel::runtime
