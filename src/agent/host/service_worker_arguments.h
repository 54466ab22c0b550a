// The arguments that pass between the agent service and its user-session worker: the
// session id the service is started with, the worker's command line, and the stop-event
// handle the worker reads back from it. No system calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// The session id from the service main's arguments {service name, session id}. Parsed
// as wcstoul does in base 10 (leading white space and a sign are accepted). Throws
// std::invalid_argument "The Agent service requires a session identifier" unless there
// are exactly two arguments and the second exists, and "The Agent service session
// identifier is invalid" when no digit was read, anything follows the number or it is 0.
std::uint32_t parse_service_session_id(std::uint32_t argument_count, const wchar_t* const* arguments);

// The worker's command line: the quoted executable, " --service-worker ", the quoted
// user SID and local application-data folder, and the stop event's handle value in
// decimal, which the worker inherits.
std::wstring service_worker_command_line(std::wstring_view executable, std::wstring_view user_sid,
                                         std::wstring_view local_app_data, std::uint64_t stop_event_value);

// The stop event's handle value from the worker's command line, parsed as wcstoull does
// in base 10. Throws std::invalid_argument "The Agent service stop handle is invalid"
// when nothing was converted, anything follows the number or it is 0.
std::uint64_t parse_stop_handle_value(const std::wstring& text);

}  // namespace vantrel
