#include "agent/host/pipe_server.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <sddl.h>

#include "agent/host/pipe_access.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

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

    UniqueFileHandle create_instance(const std::wstring& pipe_name) const {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor_.get(), FALSE};
        UniqueFileHandle pipe(CreateNamedPipeW(
            pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, pipe_buffer_size,
            pipe_buffer_size, 0, &attributes));
        if (!pipe) {
            throw_last_error("CreateNamedPipeW failed");
        }
        return pipe;
    }

private:
    PipeAccess access_;
    UniqueLocalMemory descriptor_;
};

void serve_connection(HANDLE pipe, const std::wstring& client_sid, const PipeHandler& handler,
                      PipeClientInspector& inspector, const std::stop_token& stop) {
    try {
        verify_pipe_client_identity(pipe, client_sid, inspector);
    } catch (const std::exception&) {
        // A stranger, or a client that exited before its process could be opened, is that
        // client's problem alone: any process of the user could otherwise stop the server.
        return;
    }
    try {
        PipeConnection connection(pipe, stop, client_request_limit);
        handler(connection);
        connection.flush();
    } catch (const std::system_error& error) {
        if (error.code().category() != std::system_category() ||
            !is_departed_client_error(static_cast<DWORD>(error.code().value()))) {
            throw;
        }
    } catch (const std::exception&) {
        // A malformed frame, a client that missed its time limit, a stop or a handler's
        // own failure ends this connection only.
    }
}

// One wait for a client and, unless the stop or the limit ended the wait first, that
// client's connection. The limit covers the wait only: one falling due later cannot reach
// the busy instance.
bool serve_one_client(const std::wstring& pipe_name, const std::stop_token& stop,
                      std::optional<std::chrono::milliseconds> limit, WaitClock& clock, const PipeHandler& handler,
                      PipeClientInspector& inspector) {
    const ServerSecurity security;
    const UniqueFileHandle pipe = security.create_instance(pipe_name);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit) {
        deadline = clock.now() + *limit;
    }
    const ClientArrival arrival = await_pipe_client(pipe.get(), stop, deadline, clock);
    if (arrival == ClientArrival::connected) {
        serve_connection(pipe.get(), security.client_sid(), handler, inspector, stop);
    }
    DisconnectNamedPipe(pipe.get());
    return arrival != ClientArrival::ended;
}

// Cancels a pending connect and waits until the system no longer uses its OVERLAPPED.
void cancel_connect(HANDLE pipe, OVERLAPPED& connect) {
    CancelIoEx(pipe, &connect);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &connect, &ignored, TRUE);
}

}  // namespace

ClientArrival await_pipe_client(HANDLE pipe, const std::stop_token& stop,
                                std::optional<std::chrono::steady_clock::time_point> deadline, WaitClock& clock) {
    const UniqueHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!connected) {
        throw_last_error("CreateEventW failed");
    }
    OVERLAPPED connect{};
    connect.hEvent = connected.get();
    if (!ConnectNamedPipe(pipe, &connect)) {
        switch (const DWORD error = GetLastError()) {
        case ERROR_PIPE_CONNECTED: return ClientArrival::connected;
        case ERROR_NO_DATA: return ClientArrival::gone;
        case ERROR_IO_PENDING: break;
        default: throw_win32_error(error, "ConnectNamedPipe failed");
        }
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

bool serve_until_stopped(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler,
                         PipeClientInspector& inspector) {
    if (!handler) {
        throw std::invalid_argument("A handler is required");
    }
    return serve_one_client(pipe_name, stop, std::nullopt, steady_wait_clock(), handler, inspector);
}

void serve_pipe_loop(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler) {
    if (!handler) {
        throw std::invalid_argument("A handler is required");
    }
    while (!stop.stop_requested()) {
        if (!serve_until_stopped(pipe_name, stop, handler)) {
            return;
        }
    }
}

void serve_with_timeouts(const std::wstring& pipe_name, std::chrono::milliseconds first, std::chrono::milliseconds next,
                         const PipeHandler& handler, WaitClock& clock, const std::stop_token& stop) {
    if (first <= std::chrono::milliseconds::zero() || next <= std::chrono::milliseconds::zero() || !handler) {
        throw std::invalid_argument("Positive connection timeouts and a handler are required");
    }
    std::chrono::milliseconds limit = first;
    while (!stop.stop_requested() &&
           serve_one_client(pipe_name, stop, limit, clock, handler, system_pipe_client_inspector())) {
        limit = next;
    }
}

void serve_clients(const std::wstring& pipe_name, std::uint32_t count, const PipeHandler& handler,
                   PipeClientInspector& inspector, const std::stop_token& stop) {
    if (count == 0 || !handler) {
        throw std::invalid_argument("A positive client count and handler are required");
    }
    for (std::uint32_t client = 0; client < count; ++client) {
        if (!serve_one_client(pipe_name, stop, std::nullopt, steady_wait_clock(), handler, inspector)) {
            return;
        }
    }
}

void serve_monitor_clients(std::uint32_t count, const PipeHandler& handler, const std::stop_token& stop) {
    serve_clients(monitor_pipe_name, count, handler, system_pipe_client_inspector(), stop);
}

}  // namespace vantrel
