#include "agent/host/service_session_api.h"

#include <filesystem>

#include <knownfolders.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include "agent/host/pipe_access.h"
#include "agent/host/service_parameters.h"
#include "agent/identity/agent_log.h"
#include "base/own_executable.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

// The service's own LocalSystem token, as a primary token that belongs to `session`.
UniqueHandle make_worker_token(std::uint32_t session) {
    UniqueHandle process_token;
    if (!OpenProcessToken(
            GetCurrentProcess(),
            TOKEN_ADJUST_SESSIONID | TOKEN_ADJUST_DEFAULT | TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY,
            process_token.put())) {
        throw_last_error("OpenProcessToken for service worker failed");
    }
    UniqueHandle token;
    if (!DuplicateTokenEx(process_token.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                          token.put())) {
        throw_last_error("DuplicateTokenEx failed");
    }
    DWORD session_id = session;
    if (!SetTokenInformation(token.get(), TokenSessionId, &session_id, sizeof(session_id))) {
        throw_last_error("SetTokenInformation TokenSessionId failed");
    }
    return token;
}

}  // namespace

void SystemServiceSessionApi::report_status(const SERVICE_STATUS& status) {
    if (status_handle_ != nullptr) {
        SERVICE_STATUS copy = status;
        SetServiceStatus(status_handle_, &copy);
    }
}

SessionUser SystemServiceSessionApi::session_user(std::uint32_t session) {
    UniqueHandle user_token;
    if (!WTSQueryUserToken(session, user_token.put())) {
        throw_last_error("WTSQueryUserToken failed");
    }
    UniqueTaskMemory folder;
    const HRESULT result =
        SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, user_token.get(), folder.put());
    if (FAILED(result) || folder.get() == nullptr || folder.get()[0] == L'\0') {
        throw_win32_error(static_cast<std::uint32_t>(result), "SHGetKnownFolderPath LocalAppData failed");
    }
    return {token_user_sid_string(user_token.get()), folder.get()};
}

std::optional<std::wstring> SystemServiceSessionApi::read_parameter(const wchar_t* name) {
    return read_service_parameter(name);
}

std::wstring SystemServiceSessionApi::executable_path() {
    return module_file_path();
}

UniqueHandle SystemServiceSessionApi::create_stop_event() {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    UniqueHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    if (!event) {
        throw_last_error("CreateEventW failed");
    }
    return event;
}

void SystemServiceSessionApi::signal(HANDLE event) {
    SetEvent(event);
}

UniqueHandle SystemServiceSessionApi::create_kill_on_close_job() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        throw_last_error("CreateJobObjectW failed");
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        throw_last_error("SetInformationJobObject failed");
    }
    return job;
}

UniqueHandle SystemServiceSessionApi::launch_worker(std::uint32_t session, const std::wstring& executable,
                                                    const std::wstring& command_line, HANDLE job) {
    const UniqueHandle token = make_worker_token(session);
    std::wstring mutable_command_line = command_line;  // CreateProcessAsUserW may write into it
    std::wstring desktop = L"winsta0\\default";
    const std::wstring folder = std::filesystem::path(executable).parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION information{};
    if (!CreateProcessAsUserW(token.get(), executable.c_str(), mutable_command_line.data(), nullptr, nullptr, TRUE,
                              CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &information)) {
        throw_last_error("CreateProcessAsUserW failed");
    }
    UniqueHandle process(information.hProcess);
    const UniqueHandle thread(information.hThread);
    if (!AssignProcessToJobObject(job, process.get())) {
        const DWORD error = GetLastError();
        TerminateProcess(process.get(), 1);
        SetLastError(error);
        throw_last_error("AssignProcessToJobObject failed");
    }
    return process;
}

WorkerWait SystemServiceSessionApi::wait_for_worker_or_stop(HANDLE worker, HANDLE stop_event) {
    const HANDLE handles[] = {worker, stop_event};
    switch (WaitForMultipleObjects(2, handles, FALSE, INFINITE)) {
    case WAIT_OBJECT_0: return WorkerWait::worker_ended;
    case WAIT_OBJECT_0 + 1: return WorkerWait::stop_requested;
    default: throw_last_error("WaitForMultipleObjects failed");
    }
}

bool SystemServiceSessionApi::wait_for_worker(HANDLE worker, std::uint32_t timeout_ms) {
    const DWORD result = WaitForSingleObject(worker, timeout_ms);
    if (result == WAIT_FAILED) {
        throw_last_error("WaitForSingleObject worker stop failed");
    }
    return result == WAIT_OBJECT_0;
}

void SystemServiceSessionApi::terminate_job(HANDLE job) {
    if (!TerminateJobObject(job, 1)) {
        throw_last_error("TerminateJobObject failed");
    }
}

std::optional<std::uint32_t> SystemServiceSessionApi::exit_code(HANDLE worker) {
    DWORD code = 0;
    if (!GetExitCodeProcess(worker, &code)) {
        return std::nullopt;
    }
    return code;
}

void SystemServiceSessionApi::log(std::string_view message) {
    log_agent_event(message);
}

}  // namespace vantrel
