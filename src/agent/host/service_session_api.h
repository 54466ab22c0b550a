// The seam between the agent service's decisions and the system calls they lead to: the
// signed-in user of a session, the service's parameters, the stop event, the worker's
// process and job, the waits and the log, so the decisions run with a fake in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include "base/unique_handle.h"

namespace vantrel {

// The user signed in to a Windows session.
struct SessionUser {
    std::wstring sid;
    std::wstring local_app_data;  // the user's own local application-data folder
};

enum class WorkerWait { worker_ended, stop_requested };

// One method per step of the service that meets the system; each throws the fixed text of
// its failing call as a std::system_error. Called from the service main thread, except
// `report_status` and `signal`, which the control handler calls too (serialised by the
// service run).
class ServiceSessionApi {
public:
    virtual ~ServiceSessionApi() = default;

    // Reports to the service control manager; a failed report is not an error of ours.
    virtual void report_status(const SERVICE_STATUS& status) = 0;
    virtual SessionUser session_user(std::uint32_t session) = 0;
    // A value of the service's "Parameters" key; absent when the value or key is missing.
    virtual std::optional<std::wstring> read_parameter(const wchar_t* name) = 0;
    virtual std::wstring executable_path() = 0;
    // Inheritable, manual reset, not signalled, unnamed.
    virtual UniqueHandle create_stop_event() = 0;
    virtual void signal(HANDLE event) = 0;
    // A job whose processes end when its last handle is closed.
    virtual UniqueHandle create_kill_on_close_job() = 0;
    // Starts `command_line` as LocalSystem in `session`, inside `job`; the process handle.
    virtual UniqueHandle launch_worker(std::uint32_t session, const std::wstring& executable,
                                       const std::wstring& command_line, HANDLE job) = 0;
    virtual WorkerWait wait_for_worker_or_stop(HANDLE worker, HANDLE stop_event) = 0;
    // Whether the worker ended within `timeout_ms`.
    virtual bool wait_for_worker(HANDLE worker, std::uint32_t timeout_ms) = 0;
    virtual void terminate_job(HANDLE job) = 0;
    // Absent when the code cannot be read.
    virtual std::optional<std::uint32_t> exit_code(HANDLE worker) = 0;
    virtual void log(std::string_view message) = 0;
};

// The real calls: Remote Desktop Services, tokens, CreateProcessAsUserW, job objects and
// the agent log. Owned by the service main; the status handle is set once registration
// has given one.
class SystemServiceSessionApi final : public ServiceSessionApi {
public:
    void set_status_handle(SERVICE_STATUS_HANDLE handle) noexcept { status_handle_ = handle; }

    void report_status(const SERVICE_STATUS& status) override;
    SessionUser session_user(std::uint32_t session) override;
    std::optional<std::wstring> read_parameter(const wchar_t* name) override;
    std::wstring executable_path() override;
    UniqueHandle create_stop_event() override;
    void signal(HANDLE event) override;
    UniqueHandle create_kill_on_close_job() override;
    UniqueHandle launch_worker(std::uint32_t session, const std::wstring& executable, const std::wstring& command_line,
                               HANDLE job) override;
    WorkerWait wait_for_worker_or_stop(HANDLE worker, HANDLE stop_event) override;
    bool wait_for_worker(HANDLE worker, std::uint32_t timeout_ms) override;
    void terminate_job(HANDLE job) override;
    std::optional<std::uint32_t> exit_code(HANDLE worker) override;
    void log(std::string_view message) override;

private:
    SERVICE_STATUS_HANDLE status_handle_ = nullptr;  // owned by the service control manager
};

}  // namespace vantrel
