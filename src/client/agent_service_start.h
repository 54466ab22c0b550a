// Starting the installed agent service "Vantrel.Agent" for the caller's Windows session,
// which is how the unelevated desktop gets an agent without asking the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// How the installed service's last run ended, read once it has stopped.
struct AgentServiceExit {
    std::uint32_t win32_exit_code = 0;
    std::uint32_t service_exit_code = 0;  // when the Win32 code is ERROR_SERVICE_SPECIFIC_ERROR
};

// The exit codes of the installed service while it is stopped; empty while it starts, runs
// or stops, and when it is not installed or its status cannot be read. Starts nothing.
std::optional<AgentServiceExit> stopped_agent_service_exit();

// The user's text for a service-specific exit code of the agent service (an `AgentRefusal`
// or any other number), UTF-8. Called on the monitor session's worker.
using AgentRefusalTexts = std::function<std::string(std::uint32_t service_exit_code)>;

// What became of the agent a start set going, given how the service stopped: a failed
// start result saying why when its run failed (the refusal's text for a service-specific
// code, the system's text for any other), and empty while an agent may still come (the
// service has not stopped) or when it ended without a failure.
std::optional<AgentStartResult> agent_start_outcome(const std::optional<AgentServiceExit>& exit,
                                                    const AgentRefusalTexts& texts);

// Whether `configured`, a service's command line, starts `executable` (an absolute path)
// as the service: the quoted path and " --service", in any letter case, with surrounding
// spaces, tabs and line breaks ignored.
bool starts_agent_service(std::wstring_view configured, const std::filesystem::path& executable);

}  // namespace vantrel::runtime
