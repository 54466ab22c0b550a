// The agent program's "--service-worker" mode: the live agent that the service starts in
// the user's session, configured from its command line and stopped by the service's
// inherited event.
#pragma once

#include <functional>
#include <string>

namespace vantrel {

// Whether the worker has been asked to stop; cheap enough to call in every wait slice.
using StopCondition = std::function<bool()>;

// Runs the live agent with the stop condition it must watch; returns its exit code.
using LiveAgentRunner = std::function<int(const StopCondition& stop_requested)>;

// The worker after the dispatch's elevation check, from its three arguments: serves
// `client_sid` only (std::invalid_argument "A pipe client SID is required" when empty),
// keeps its data under `local_app_data` through both copies of "LOCALAPPDATA"
// (std::runtime_error "Unable to configure Agent CRT storage environment", or a
// std::system_error "Unable to configure Agent storage"), and checks the decimal
// `stop_handle` (std::invalid_argument "The Agent service stop handle is invalid"; a
// std::system_error "The Agent service stop handle is unavailable" when it is no handle
// of this process). Then runs `live_agent` until it returns, its stop condition being that
// the event is signalled, and returns its result. The handle is never closed here.
int run_service_worker(const std::wstring& client_sid, const std::wstring& local_app_data,
                       const std::wstring& stop_handle, const LiveAgentRunner& live_agent);

}  // namespace vantrel
