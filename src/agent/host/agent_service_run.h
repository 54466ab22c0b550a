// One run of the agent service: from the service main's first report to its last, with
// the control handler's stop requests. Every decision is here; the system calls go
// through ServiceSessionApi.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>

#include <windows.h>

#include "agent/host/service_session_api.h"
#include "agent/host/service_status_book.h"

namespace vantrel {

// Owned by the service main (one per process). `run` runs on the service main thread and
// `on_control` on the dispatcher's thread; the status record, the stop request and the
// published stop event are shared under one mutex, held across each report so the
// manager sees the records in the order they were made.
class AgentServiceRun {
public:
    explicit AgentServiceRun(ServiceSessionApi& api) : api_(api) {}

    // The service main after registration: serves the session named by `arguments`
    // {service name, session id} with a worker until it ends or is stopped, then reports
    // the service stopped. Failures are logged with their code and reported, never thrown;
    // a failure of the log or of a report itself only ends the run.
    void run(std::uint32_t argument_count, const wchar_t* const* arguments) noexcept;

    // Stop and shutdown report STOP_PENDING and signal the worker's stop event; other
    // controls change nothing. A failure is logged with its code, never thrown.
    void on_control(DWORD control) noexcept;

private:
    struct WorkerEnd {
        bool ended_by_itself = false;
        std::uint32_t exit_code = 0;
    };

    WorkerEnd serve(std::uint32_t argument_count, const wchar_t* const* arguments);
    WorkerEnd await_worker(HANDLE worker, HANDLE stop_event, HANDLE job);
    void publish_stop_event(HANDLE event);
    template <typename Make>
    void report(Make make);
    template <typename Make>
    void end_after_failure(const std::exception* error, Make make) noexcept;
    // "VANTREL-SVC-001 win32=" and the code of a system error, else "VANTREL-SVC-002" and
    // the failure's text (the code alone for a failure that is no standard exception:
    // `error` null).
    void log_failure(const std::exception* error) noexcept;

    ServiceSessionApi& api_;  // not owned
    std::mutex mutex_;
    ServiceStatusBook status_;     // guarded by mutex_
    HANDLE stop_event_ = nullptr;  // guarded by mutex_; owned by `serve` while published
    bool stop_requested_ = false;  // guarded by mutex_
};

}  // namespace vantrel
