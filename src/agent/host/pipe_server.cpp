#include "agent/host/pipe_server.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sddl.h>

#include "agent/host/call_watchdog.h"
#include "agent/host/pipe_access.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr DWORD pipe_buffer_size = 65536;
constexpr std::chrono::milliseconds slice{25};

// The agent's pipe security for one serving call: who the client must be and the
// descriptor every instance of the call is created with, freed when the call ends.
class ServerSecurity {
public:
    ServerSecurity() : access_(agent_pipe_access()) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(pipe_security_sddl(access_).c_str(), SDDL_REVISION_1,
                                                                  &descriptor, nullptr)) {
            throw_last_error("ConvertStringSecurityDescriptorToSecurityDescriptorW failed");
        }
        descriptor_.reset(descriptor);
    }

    const std::wstring& client_sid() const noexcept { return access_.client_sid; }

    // One instance of a pipe of `instances` instances at most; `first` creates it as the
    // pipe's first, which fails when the name exists already.
    UniqueFileHandle create_instance(const std::wstring& pipe_name, DWORD instances, bool first) const {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor_.get(), FALSE};
        const DWORD open_mode =
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : DWORD{0});
        UniqueFileHandle pipe(CreateNamedPipeW(
            pipe_name.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            instances, pipe_buffer_size, pipe_buffer_size, 0, &attributes));
        if (!pipe) {
            throw_last_error("CreateNamedPipeW failed");
        }
        return pipe;
    }

private:
    PipeAccess access_;
    UniqueLocalMemory descriptor_;
};

void tell(const PipeFailureReport& report, PipeFailure failure, const std::exception& error) noexcept {
    try {
        report(failure, error);
    } catch (...) {
        // A report that fails leaves the serving as it is.
    }
}

// `clock` measures the connection's time limits.
void serve_connection(HANDLE pipe, const std::wstring& client_sid, const PipeHandler& handler,
                      PipeClientInspector& inspector, const std::stop_token& stop, CallWatchdog& flush_watchdog,
                      WaitClock& clock) {
    try {
        verify_pipe_client_identity(pipe, client_sid, inspector);
    } catch (const std::exception&) {
        // A stranger, or a client that exited before its process could be opened, is that
        // client's problem alone: any process of the user could otherwise stop the server.
        return;
    }
    try {
        PipeConnection connection(pipe, stop, client_request_limit, flush_watchdog, clock);
        handler(connection);
        connection.flush();
    } catch (const std::system_error& error) {
        const std::optional<std::uint32_t> code = win32_code(error.code());
        if (!code || !is_departed_client_error(*code)) {
            throw;
        }
    } catch (const std::exception&) {
        // A malformed frame, a client that missed its time limit, a stop or a handler's
        // own failure ends this connection only.
    }
}

// Pauses before the next try to create a pipe: true after `pipe_creation_retry`, false
// once a stop is requested or `deadline` has passed.
bool pause_before_retry(const std::stop_token& stop, std::optional<TimePoint> deadline, WaitClock& clock) {
    const UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!never) {
        throw_last_error("CreateEventW failed");
    }
    const TimePoint retry = clock.now() + pipe_creation_retry;
    for (;;) {
        const TimePoint now = clock.now();
        if (stop.stop_requested() || (deadline && now >= *deadline)) {
            return false;
        }
        if (now >= retry) {
            return true;
        }
        clock.pause(never.get(), std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(retry - now)));
    }
}

// The first instance of `pipe_name`. Without `report` a failure propagates; with it, the
// first failure is reported and creation tried again until it succeeds, a stop is
// requested or `deadline` passes (empty then).
UniqueFileHandle hold_pipe_name(const ServerSecurity& security, const std::wstring& pipe_name, DWORD instances,
                                const std::stop_token& stop, std::optional<TimePoint> deadline, WaitClock& clock,
                                const PipeFailureReport& report) {
    for (bool reported = false;;) {
        try {
            return security.create_instance(pipe_name, instances, true);
        } catch (const std::system_error& error) {
            if (!report) {
                throw;
            }
            if (!reported) {
                tell(report, PipeFailure::creation, error);
                reported = true;
            }
        }
        if (!pause_before_retry(stop, deadline, clock)) {
            return UniqueFileHandle();
        }
    }
}

// One wait for a client of the loop's instance and, unless the stop or the deadline ended
// the wait first, that client's connection; the instance is then disconnected, ready to
// listen again. The deadline covers the wait only: one falling due later cannot reach the
// busy instance. `clock` measures the wait; the connection keeps real time. `flush_watchdog`
// is the loop's own, for all its clients.
bool serve_one_client(HANDLE pipe, const ServerSecurity& security, const std::stop_token& stop,
                      std::optional<TimePoint> deadline, WaitClock& clock, const PipeHandler& handler,
                      PipeClientInspector& inspector, CallWatchdog& flush_watchdog) {
    const ClientArrival arrival = await_pipe_client(pipe, stop, deadline, clock);
    if (arrival == ClientArrival::connected) {
        serve_connection(pipe, security.client_sid(), handler, inspector, stop, flush_watchdog, steady_wait_clock());
    }
    DisconnectNamedPipe(pipe);
    return arrival != ClientArrival::ended;
}

// Cancels a pending connect and waits until the system no longer uses its OVERLAPPED.
void cancel_connect(HANDLE pipe, OVERLAPPED& connect) {
    CancelIoEx(pipe, &connect);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &connect, &ignored, TRUE);
}

// Starts an overlapped wait for a client on `connect`, whose event is manual-reset; the
// arrival when it ended at once.
std::optional<ClientArrival> start_connect(HANDLE pipe, OVERLAPPED& connect) {
    if (!ConnectNamedPipe(pipe, &connect)) {
        switch (const DWORD error = GetLastError()) {
        case ERROR_PIPE_CONNECTED: return ClientArrival::connected;
        case ERROR_NO_DATA: return ClientArrival::gone;
        case ERROR_IO_PENDING: break;
        default: throw_win32_error(error, "ConnectNamedPipe failed");
        }
    }
    return std::nullopt;
}

// The arrival of a connect whose event was signalled.
ClientArrival finish_connect(HANDLE pipe, OVERLAPPED& connect) {
    DWORD ignored = 0;
    if (GetOverlappedResult(pipe, &connect, &ignored, FALSE)) {
        return ClientArrival::connected;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NO_DATA) {
        return ClientArrival::gone;
    }
    throw_win32_error(error, "ConnectNamedPipe failed");
}

UniqueHandle manual_reset_event() {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        throw_last_error("CreateEventW failed");
    }
    return event;
}

// The clients of one instance of the concurrent loop, one after another, until the stop
// event: the thread body of each instance. A failure to listen gives the instance up.
void serve_instance(HANDLE pipe, HANDLE stop_event, const std::stop_token& stop, const ServerSecurity& security,
                    const PipeHandler& handler, PipeClientInspector& inspector, const PipeFailureReport& report,
                    WaitClock& clock) noexcept {
    try {
        CallWatchdog flush_watchdog;
        // Checked before each wait as well: a client that connects again and again would
        // otherwise win every wait over the stop.
        while (WaitForSingleObject(stop_event, 0) != WAIT_OBJECT_0) {
            const ClientArrival arrival = await_pipe_client(pipe, stop_event);
            if (arrival == ClientArrival::ended) {
                return;
            }
            if (arrival == ClientArrival::connected) {
                try {
                    serve_connection(pipe, security.client_sid(), handler, inspector, stop, flush_watchdog, clock);
                } catch (const std::exception& error) {
                    tell(report, PipeFailure::serving, error);
                }
            }
            DisconnectNamedPipe(pipe);
        }
    } catch (const std::exception& error) {
        tell(report, PipeFailure::serving, error);
    }
}

// The threads of the concurrent loop's instances. Going, it signals the stop event and
// joins them, also when starting one failed.
class InstanceThreads {
public:
    explicit InstanceThreads(std::size_t count) : remaining_(count) { threads_.reserve(count); }
    ~InstanceThreads() {
        SetEvent(stop_.get());
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    InstanceThreads(const InstanceThreads&) = delete;
    InstanceThreads& operator=(const InstanceThreads&) = delete;

    HANDLE stop_event() const noexcept { return stop_.get(); }
    HANDLE all_ended() const noexcept { return all_ended_.get(); }  // every instance given up

    template <typename Body>
    void start(Body body) {
        threads_.emplace_back([this, body = std::move(body)]() noexcept {
            body();
            if (remaining_.fetch_sub(1) == 1) {
                SetEvent(all_ended_.get());
            }
        });
    }

private:
    UniqueHandle stop_ = manual_reset_event();
    UniqueHandle all_ended_ = manual_reset_event();
    std::atomic<std::size_t> remaining_;
    std::vector<std::thread> threads_;
};

// Serves on `instances` until a stop is requested or every instance has been given up.
void serve_instances(const std::vector<UniqueFileHandle>& instances, const std::stop_token& stop,
                     const ServerSecurity& security, const PipeHandler& handler, PipeClientInspector& inspector,
                     const PipeFailureReport& report, WaitClock& clock) {
    InstanceThreads threads(instances.size());
    for (const UniqueFileHandle& instance : instances) {
        threads.start([&, pipe = instance.get(), stop_event = threads.stop_event()] {
            serve_instance(pipe, stop_event, stop, security, handler, inspector, report, clock);
        });
    }
    // The stop token is watched here, in slices, and handed to the instances' waits as an
    // event, so they wait without slices of their own. The slices measure nothing, so they
    // keep real time.
    while (!stop.stop_requested() && !steady_wait_clock().pause(threads.all_ended(), slice)) {
    }
}

}  // namespace

std::string pipe_failure_log_line(const std::wstring& pipe_name, const std::exception& error) {
    return "VANTREL-IPC-001 " + utf16_to_utf8(pipe_name, {InvalidText::replace}) + ": " + error.what();
}

ClientArrival await_pipe_client(HANDLE pipe, const std::stop_token& stop, std::optional<TimePoint> deadline,
                                WaitClock& clock) {
    const UniqueHandle connected = manual_reset_event();
    OVERLAPPED connect{};
    connect.hEvent = connected.get();
    if (const std::optional<ClientArrival> at_once = start_connect(pipe, connect)) {
        return *at_once;
    }
    // The deadline is compared with the clock rather than counted down by slices, because
    // a real pause often lasts longer than asked and the limit would drift by that much.
    while (WaitForSingleObject(connected.get(), 0) != WAIT_OBJECT_0) {
        std::chrono::milliseconds next_pause = slice;
        if (deadline) {
            next_pause = std::min(next_pause, std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock.now()));
        }
        if (stop.stop_requested() || next_pause <= std::chrono::milliseconds::zero()) {
            cancel_connect(pipe, connect);
            return ClientArrival::ended;
        }
        clock.pause(connected.get(), next_pause);
    }
    return finish_connect(pipe, connect);
}

ClientArrival await_pipe_client(HANDLE pipe, HANDLE stop) {
    const UniqueHandle connected = manual_reset_event();
    OVERLAPPED connect{};
    connect.hEvent = connected.get();
    if (const std::optional<ClientArrival> at_once = start_connect(pipe, connect)) {
        return *at_once;
    }
    const HANDLE events[] = {connected.get(), stop};
    switch (WaitForMultipleObjects(2, events, FALSE, INFINITE)) {
    case WAIT_OBJECT_0: return finish_connect(pipe, connect);
    case WAIT_OBJECT_0 + 1: cancel_connect(pipe, connect); return ClientArrival::ended;
    default: {
        const DWORD error = GetLastError();
        cancel_connect(pipe, connect);
        throw_win32_error(error, "WaitForMultipleObjects failed");
    }
    }
}

bool serve_until_stopped(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler,
                         PipeClientInspector& inspector) {
    if (!handler) {
        throw std::invalid_argument("A handler is required");
    }
    const ServerSecurity security;
    const UniqueFileHandle pipe = security.create_instance(pipe_name, 1, true);
    CallWatchdog flush_watchdog;
    return serve_one_client(pipe.get(), security, stop, std::nullopt, steady_wait_clock(), handler, inspector,
                            flush_watchdog);
}

void serve_pipe_loop(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler) {
    if (!handler) {
        throw std::invalid_argument("A handler is required");
    }
    const ServerSecurity security;
    const UniqueFileHandle pipe = security.create_instance(pipe_name, 1, true);
    CallWatchdog flush_watchdog;
    while (!stop.stop_requested() && serve_one_client(pipe.get(), security, stop, std::nullopt, steady_wait_clock(),
                                                      handler, system_pipe_client_inspector(), flush_watchdog)) {
    }
}

void serve_with_timeouts(const std::wstring& pipe_name, std::chrono::milliseconds first, std::chrono::milliseconds next,
                         const PipeHandler& handler, WaitClock& clock, const std::stop_token& stop,
                         const PipeFailureReport& report) {
    if (first <= std::chrono::milliseconds::zero() || next <= std::chrono::milliseconds::zero() || !handler) {
        throw std::invalid_argument("Positive connection timeouts and a handler are required");
    }
    const ServerSecurity security;
    TimePoint deadline = clock.now() + first;
    const UniqueFileHandle pipe = hold_pipe_name(security, pipe_name, 1, stop, deadline, clock, report);
    if (!pipe) {
        return;
    }
    CallWatchdog flush_watchdog;
    while (!stop.stop_requested() && serve_one_client(pipe.get(), security, stop, deadline, clock, handler,
                                                      system_pipe_client_inspector(), flush_watchdog)) {
        deadline = clock.now() + next;
    }
}

void serve_clients(const std::wstring& pipe_name, std::uint32_t count, const PipeHandler& handler,
                   PipeClientInspector& inspector, const std::stop_token& stop, const PipeFailureReport& report) {
    if (count == 0 || !handler) {
        throw std::invalid_argument("A positive client count and handler are required");
    }
    const ServerSecurity security;
    const UniqueFileHandle pipe =
        hold_pipe_name(security, pipe_name, 1, stop, std::nullopt, steady_wait_clock(), report);
    if (!pipe) {
        return;
    }
    CallWatchdog flush_watchdog;
    for (std::uint32_t client = 0; client < count; ++client) {
        if (!serve_one_client(pipe.get(), security, stop, std::nullopt, steady_wait_clock(), handler, inspector,
                              flush_watchdog)) {
            return;
        }
    }
}

void serve_monitor_clients(std::uint32_t count, const PipeHandler& handler, const std::stop_token& stop,
                           const PipeFailureReport& report) {
    serve_clients(monitor_pipe_name, count, handler, system_pipe_client_inspector(), stop, report);
}

void serve_pipe_concurrently(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler,
                             std::uint32_t capacity, const PipeFailureReport& report, PipeClientInspector& inspector,
                             WaitClock& clock) {
    if (!handler || capacity == 0 || !report) {
        throw std::invalid_argument("A handler, a positive capacity and a failure report are required");
    }
    const ServerSecurity security;
    while (!stop.stop_requested()) {
        std::vector<UniqueFileHandle> instances;
        UniqueFileHandle first = hold_pipe_name(security, pipe_name, capacity, stop, std::nullopt, clock, report);
        if (!first) {
            return;
        }
        instances.push_back(std::move(first));
        try {
            while (instances.size() < capacity) {
                instances.push_back(security.create_instance(pipe_name, capacity, false));
            }
        } catch (const std::system_error& error) {
            // Serving goes on with the instances there are.
            tell(report, PipeFailure::creation, error);
        }
        serve_instances(instances, stop, security, handler, inspector, report, clock);
        // Every instance was given up: the pipe is created anew after a pause, so an
        // instance that fails at once does not keep the thread busy.
        instances.clear();
        if (!pause_before_retry(stop, std::nullopt, clock)) {
            return;
        }
    }
}

}  // namespace vantrel
