#include "client/agent_service_start.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include <windows.h>

#include <shlobj.h>

#include "base/agent_endpoints.h"
#include "base/known_folder.h"
#include "base/own_executable.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"
#include "client/stoppable_pause.h"

namespace vantrel::runtime {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds stop_wait_limit{15000};
constexpr std::chrono::milliseconds stop_poll_interval{100};

AgentStartResult failure(std::string message) {
    return {AgentStartState::failed, std::move(message)};
}

AgentStartResult last_error_failure() {
    return failure(system_message(GetLastError()));
}

// The service's configured command line; empty when it cannot be read.
std::wstring configured_command_line(SC_HANDLE service) {
    DWORD needed = 0;
    if (QueryServiceConfigW(service, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return {};
    }
    std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service, config, needed, &needed) || config->lpBinaryPathName == nullptr) {
        return {};
    }
    return config->lpBinaryPathName;
}

// The two places an agent executable belongs; an empty path where one cannot be named.
fs::path executable_beside_this_program() {
    try {
        return fs::path(module_file_path()).parent_path() / installed_agent_file_name;
    } catch (const std::system_error&) {
        return {};
    }
}

fs::path installed_executable() {
    try {
        return agent_folder_chain(known_folder_path(CSIDL_COMMON_APPDATA)).back() / installed_agent_file_name;
    } catch (const std::system_error&) {
        return {};
    }
}

bool runs_agent_executable(std::wstring_view configured, const fs::path& candidate) {
    return !candidate.empty() && starts_agent_service(configured, fs::absolute(candidate)) &&
           fs::is_regular_file(candidate);
}

bool service_binary_matches(SC_HANDLE service) {
    const std::wstring configured = configured_command_line(service);
    return runs_agent_executable(configured, executable_beside_this_program()) ||
           runs_agent_executable(configured, installed_executable());
}

struct Startability {
    enum class Answer { startable, running, stopped, refused } answer;
    std::string refusal;  // why, when refused
};

// Waits while an earlier instance of the service stops.
Startability wait_until_startable(SC_HANDLE service, const std::stop_token& stop, WaitClock& clock) {
    using Answer = Startability::Answer;
    const auto deadline = clock.now() + stop_wait_limit;
    for (;;) {
        if (stop.stop_requested()) {
            return {Answer::stopped, {}};
        }
        if (clock.now() >= deadline) {
            return {Answer::refused, "Timed out while waiting for the Agent service to stop."};
        }
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                                  &needed)) {
            return {Answer::refused, system_message(GetLastError())};
        }
        switch (status.dwCurrentState) {
        case SERVICE_STOPPED: return {Answer::startable, {}};
        case SERVICE_START_PENDING:
        case SERVICE_RUNNING: return {Answer::running, {}};
        case SERVICE_STOP_PENDING: client::pause_unless_stopped(clock, stop, stop_poll_interval); break;
        default: return {Answer::refused, "The installed Agent service is in an unsupported state."};
        }
    }
}

}  // namespace

bool starts_agent_service(std::wstring_view configured, const fs::path& executable) {
    constexpr std::wstring_view blanks = L" \t\r\n";
    const std::size_t first = configured.find_first_not_of(blanks);
    if (first == std::wstring_view::npos) {
        return false;
    }
    configured = configured.substr(first, configured.find_last_not_of(blanks) - first + 1);
    const std::wstring expected = agent_service_command_line(executable.wstring());
    return CompareStringOrdinal(configured.data(), static_cast<int>(configured.size()), expected.data(),
                                static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

std::optional<AgentServiceExit> stopped_agent_service_exit() {
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const UniqueServiceHandle service(manager ? OpenServiceW(manager.get(), agent_service_name, SERVICE_QUERY_STATUS)
                                              : nullptr);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!service ||
        !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed) ||
        status.dwCurrentState != SERVICE_STOPPED) {
        return std::nullopt;
    }
    return AgentServiceExit{status.dwWin32ExitCode, status.dwServiceSpecificExitCode};
}

std::optional<AgentStartResult> agent_start_outcome(const std::optional<AgentServiceExit>& exit,
                                                    const AgentRefusalTexts& texts) {
    if (!exit || exit->win32_exit_code == ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (exit->win32_exit_code == ERROR_SERVICE_SPECIFIC_ERROR) {
        return failure(texts(exit->service_exit_code));
    }
    return failure(system_message(exit->win32_exit_code));
}

AgentStartResult start_agent_service(const std::stop_token& stop, WaitClock& clock) {
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return last_error_failure();
    }
    const UniqueServiceHandle service(
        OpenServiceW(manager.get(), agent_service_name, SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
    if (!service) {
        const DWORD error = GetLastError();
        return {error == ERROR_SERVICE_DOES_NOT_EXIST ? AgentStartState::not_installed : AgentStartState::failed,
                system_message(error)};
    }
    if (!service_binary_matches(service.get())) {
        return failure("The installed Agent service must be repaired before it can be started.");
    }
    const Startability startability = wait_until_startable(service.get(), stop, clock);
    switch (startability.answer) {
    case Startability::Answer::refused: return failure(startability.refusal);
    case Startability::Answer::stopped: return failure("The Agent service start was stopped");
    case Startability::Answer::running: return {AgentStartState::running, "Vantrel Agent is already running."};
    case Startability::Answer::startable: break;
    }
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        return last_error_failure();
    }
    const std::wstring session_text = std::to_wstring(session);
    const wchar_t* arguments[] = {session_text.c_str()};
    if (StartServiceW(service.get(), 1, arguments)) {
        return {AgentStartState::started, {}};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SERVICE_ALREADY_RUNNING) {
        return {AgentStartState::running, {}};
    }
    return failure(system_message(error));
}

}  // namespace vantrel::runtime
