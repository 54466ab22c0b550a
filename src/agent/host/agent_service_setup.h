// The fixed names, texts and layout of the agent's Windows service, and the command
// lines and security descriptors built from them. No system calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/agent_endpoints.h"
#include "base/version.h"

namespace vantrel {

inline constexpr wchar_t agent_service_display_name[] = L"Vantrel Agent";
inline constexpr wchar_t agent_service_description[] = L"Provides on-demand privileged network collection for Vantrel.";
inline constexpr wchar_t agent_service_parameters_key[] =
    L"SYSTEM\\CurrentControlSet\\Services\\Vantrel.Agent\\Parameters";
inline constexpr wchar_t agent_service_version[] = L"" VANTREL_VERSION_TEXT;

// "Vantrel.Agent.staging-<pid>-<ticks>.exe": unique per installer process and moment, so
// two installers never write the same staging file.
std::wstring staging_file_name(std::uint32_t process_id, std::uint64_t tick_count);

// The service's protected DACL: every right for LocalSystem and Administrators; query
// configuration and status, start and stop for the installing user `client_sid`.
std::wstring agent_service_sddl(std::wstring_view client_sid);

}  // namespace vantrel
