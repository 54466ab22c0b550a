// The fixed names, texts and layout of the agent's Windows service, and the command
// lines and security descriptors built from them. No system calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"

namespace vantrel {

inline constexpr wchar_t agent_service_name[] = L"Vantrel.Agent";
inline constexpr wchar_t agent_service_display_name[] = L"Vantrel Agent";
inline constexpr wchar_t agent_service_description[] = L"Provides on-demand privileged network collection for Vantrel.";
inline constexpr wchar_t agent_service_parameters_key[] =
    L"SYSTEM\\CurrentControlSet\\Services\\Vantrel.Agent\\Parameters";
inline constexpr wchar_t agent_service_version[] = L"" VANTREL_VERSION_TEXT;
inline constexpr wchar_t installed_agent_file_name[] = L"Vantrel.Agent.exe";

// Owner and protected DACL of every folder from ProgramData\Vantrel down: only
// LocalSystem and Administrators may change anything, Users may read and run.
inline constexpr wchar_t agent_folder_sddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";

// The folders the service's files live in, outermost first: ProgramData\Vantrel (which
// also holds the agent log) and ProgramData\Vantrel\Agent. The last is the agent folder.
std::vector<std::filesystem::path> agent_folder_chain(const std::filesystem::path& program_data);

// "Vantrel.Agent.staging-<pid>-<ticks>.exe": unique per installer process and moment, so
// two installers never write the same staging file.
std::wstring staging_file_name(std::uint32_t process_id, std::uint64_t tick_count);

// The service's command line: the quoted installed executable and " --service".
std::wstring agent_service_command_line(std::wstring_view installed_executable);

// The service's protected DACL: every right for LocalSystem and Administrators; query
// configuration and status, start and stop for the installing user `client_sid`.
std::wstring agent_service_sddl(std::wstring_view client_sid);

}  // namespace vantrel
