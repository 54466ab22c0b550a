// Where the desktop finds the agent and where the agent serves it: the two pipe names and
// the variables that move them for tests, the Windows service's name, and the folder and
// command line of the installed executable.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

inline constexpr wchar_t monitor_pipe_name[] = L"\\\\.\\pipe\\Vantrel.Agent.v1";
inline constexpr wchar_t query_pipe_name[] = L"\\\\.\\pipe\\Vantrel.Agent.Query.v1";

// Move the pipes of the agent's diagnostic modes, and the desktop's link with them.
inline constexpr wchar_t monitor_pipe_variable[] = L"VANTREL_TEST_PIPE_NAME";
inline constexpr wchar_t query_pipe_variable[] = L"VANTREL_TEST_QUERY_PIPE_NAME";

// "\\.\pipe\" followed by the value of the environment variable `variable`, or
// `default_name` when the variable is not set. The value must be at most 128 characters of
// A-Z, a-z, 0-9, "-", "." and "_"; otherwise throws "Diagnostic pipe name is too long" or
// "Diagnostic pipe name contains invalid characters" (std::invalid_argument), and "Unable
// to read diagnostic pipe name" (std::runtime_error) for a value that is set but empty.
std::wstring diagnostic_pipe_name(const wchar_t* variable, const wchar_t* default_name);

inline constexpr wchar_t agent_service_name[] = L"Vantrel.Agent";
inline constexpr wchar_t installed_agent_file_name[] = L"Vantrel.Agent.exe";

// The folders the service's files live in, outermost first: ProgramData\Vantrel (which
// also holds the agent log) and ProgramData\Vantrel\Agent. The last is the agent folder.
std::vector<std::filesystem::path> agent_folder_chain(const std::filesystem::path& program_data);

// The service's command line: the quoted installed executable and " --service".
std::wstring agent_service_command_line(std::wstring_view installed_executable);

}  // namespace vantrel
