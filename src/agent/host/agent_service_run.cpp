#include "agent/host/agent_service_run.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "agent/host/service_worker_arguments.h"
#include "agent/host/start_refusal.h"

namespace vantrel {
namespace {

constexpr std::uint32_t worker_grace_ms = 8000;
constexpr std::uint32_t terminated_worker_wait_ms = 2000;

}  // namespace

template <typename Make>
void AgentServiceRun::report(Make make) {
    const std::lock_guard lock(mutex_);
    api_.report_status(make(status_));
}

void AgentServiceRun::run(std::uint32_t argument_count, const wchar_t* const* arguments) noexcept {
    try {
        report([](ServiceStatusBook& status) { return status.start_pending(); });
        const WorkerEnd end = serve(argument_count, arguments);
        report([&](ServiceStatusBook& status) { return status.worker_ended(end.ended_by_itself, end.exit_code); });
    } catch (const std::system_error& error) {
        const auto code = static_cast<std::uint32_t>(error.code().value());
        end_after_failure(&error, [code](ServiceStatusBook& status) { return status.failed_with_system_error(code); });
    } catch (const StartRefusal& error) {
        const AgentRefusal refusal = error.refusal();
        end_after_failure(&error, [refusal](ServiceStatusBook& status) { return status.failed(refusal); });
    } catch (const std::exception& error) {
        end_after_failure(&error, [](ServiceStatusBook& status) { return status.failed(); });
    } catch (...) {
        end_after_failure(nullptr, [](ServiceStatusBook& status) { return status.failed(); });
    }
}

template <typename Make>
void AgentServiceRun::end_after_failure(const std::exception* error, Make make) noexcept {
    log_failure(error);
    try {
        report(make);
    } catch (...) {
        // Nothing is left to tell the manager with; the service main returns all the same.
    }
}

void AgentServiceRun::log_failure(const std::exception* error) noexcept {
    try {
        const auto* system_error = dynamic_cast<const std::system_error*>(error);
        // An HRESULT shows as the negative number it is. A system error's text may name the
        // user or the folder, so the log keeps its code only; every other text is one of the
        // service's own and says why it stopped.
        if (system_error) {
            api_.log("VANTREL-SVC-001 win32=" + std::to_string(system_error->code().value()));
        } else {
            api_.log(error ? std::string("VANTREL-SVC-002 ") + error->what() : std::string("VANTREL-SVC-002"));
        }
    } catch (...) {
        // The log cannot take the line; the caller's own ending goes on.
    }
}

void AgentServiceRun::on_control(DWORD control) noexcept {
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) {
        return;
    }
    try {
        const std::lock_guard lock(mutex_);
        stop_requested_ = true;
        api_.report_status(status_.stop_requested());
        if (stop_event_ != nullptr) {
            api_.signal(stop_event_);
        }
    } catch (const std::exception& error) {
        log_failure(&error);
    } catch (...) {
        log_failure(nullptr);
    }
}

void AgentServiceRun::publish_stop_event(HANDLE event) {
    const std::lock_guard lock(mutex_);
    stop_event_ = event;
    // A stop that came before the event existed still ends the worker.
    if (event != nullptr && stop_requested_) {
        api_.signal(event);
    }
}

AgentServiceRun::WorkerEnd AgentServiceRun::serve(std::uint32_t argument_count, const wchar_t* const* arguments) {
    const std::uint32_t session = parse_service_session_id(argument_count, arguments);
    const SessionUser user = api_.session_user(session);
    // Without a configured user nobody is served: the worker runs as LocalSystem and its
    // pipes would answer whoever signed in to the session named by any caller allowed
    // to start the service.
    const std::optional<std::wstring> client_sid = api_.read_parameter(L"ClientSid");
    if (!client_sid || *client_sid != user.sid) {
        throw StartRefusal(AgentRefusal::foreign_session,
                           "The requested session does not belong to the configured user");
    }
    const std::wstring local_app_data = api_.read_parameter(L"LocalAppData").value_or(user.local_app_data);

    const UniqueHandle stop_event = api_.create_stop_event();
    publish_stop_event(stop_event.get());
    // Withdrawn before the event is closed, on every path.
    struct Withdrawal {
        AgentServiceRun& run;
        ~Withdrawal() {
            try {
                run.publish_stop_event(nullptr);
            } catch (const std::exception& error) {
                run.log_failure(&error);
            }
        }
    } withdrawal{*this};

    // Declared after the event and before the worker: closing the job on the way out
    // ends a worker that is still running.
    const UniqueHandle job = api_.create_kill_on_close_job();
    const std::wstring executable = api_.executable_path();
    const std::wstring command_line = service_worker_command_line(executable, user.sid, local_app_data,
                                                                  reinterpret_cast<std::uintptr_t>(stop_event.get()));
    const UniqueHandle worker = api_.launch_worker(session, executable, command_line, job.get());
    report([](ServiceStatusBook& status) { return status.running(); });
    return await_worker(worker.get(), stop_event.get(), job.get());
}

AgentServiceRun::WorkerEnd AgentServiceRun::await_worker(HANDLE worker, HANDLE stop_event, HANDLE job) {
    const bool ended_by_itself = api_.wait_for_worker_or_stop(worker, stop_event) == WorkerWait::worker_ended;
    if (!ended_by_itself) {
        report([](ServiceStatusBook& status) { return status.stopping_worker(); });
        if (!api_.wait_for_worker(worker, worker_grace_ms)) {
            api_.log("VANTREL-SVC-STOP-001 worker did not exit during grace period");
            api_.terminate_job(job);
            if (!api_.wait_for_worker(worker, terminated_worker_wait_ms)) {
                throw std::runtime_error("Agent service worker did not terminate");
            }
        }
    }
    const std::uint32_t exit_code = api_.exit_code(worker).value_or(1);
    api_.log("Agent service worker exited with code " + std::to_string(exit_code));
    return {ended_by_itself, exit_code};
}

}  // namespace vantrel
