// The agent program's "--service" mode: hands the calling thread to the service
// dispatcher, which runs the service "Vantrel.Agent".
#pragma once

namespace vantrel {

// Runs the service dispatcher until the service has stopped; returns 0. Throws
// "StartServiceCtrlDispatcherW failed" when the process was not started by the service
// control manager or the dispatcher cannot run.
int run_agent_service();

}  // namespace vantrel
