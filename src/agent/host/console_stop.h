// Ctrl+C, Ctrl+Break and the end of its console session, as the stop of a live agent
// that runs as a console process.
#pragma once

#include "agent/host/service_worker.h"

namespace vantrel {

// Installs the process's console control handler (once) and returns the stop condition
// it answers: true from the first control event on. The handler tells the system the
// event is handled, so the agent ends through its ordered shutdown and its last
// persistence instead of being ended on the spot; for the closing of the console, a logoff
// or a shutdown, which end the process once the handler returns, it holds the system
// off for a while so that the shutdown can finish first.
StopCondition console_stop_condition();

}  // namespace vantrel
