#include "agent/host/pipe_server.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <sddl.h>

#include "agent/host/connection_watchdog.h"
#include "agent/host/pipe_access.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr DWORD pipe_buffer_size = 65536;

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
        UniqueFileHandle pipe(
            CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                             pipe_buffer_size, pipe_buffer_size, 0, &attributes));
        if (!pipe) {
            throw_last_error("CreateNamedPipeW failed");
        }
        return pipe;
    }

private:
    PipeAccess access_;
    UniqueLocalMemory descriptor_;
};

bool is_departed_client_error(DWORD code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

void serve_connection(HANDLE pipe, const std::wstring& client_sid, const PipeHandler& handler,
                      PipeClientInspector& inspector) {
    try {
        verify_pipe_client_identity(pipe, client_sid, inspector);
    } catch (const std::exception&) {
        // A stranger, or a client that exited before its process could be opened, is that
        // client's problem alone: any process of the user could otherwise stop the server.
        return;
    }
    try {
        PipeConnection connection(pipe);
        handler(connection);
        if (!FlushFileBuffers(pipe)) {
            const DWORD error = GetLastError();
            if (!is_departed_client_error(error)) {
                throw_win32_error(error, "FlushFileBuffers failed");
            }
        }
    } catch (const std::system_error& error) {
        if (error.code().category() != std::system_category() ||
            !is_departed_client_error(static_cast<DWORD>(error.code().value()))) {
            throw;
        }
    } catch (const std::exception&) {
        // A malformed frame or a handler's own failure ends this connection only.
    }
}

// One wait for a client and, unless the watchdog ended the wait first, that client's
// connection. The watchdog lives from the instance's creation to the end of the wait: a
// stop or limit falling due later cannot reach the busy instance anyway.
bool serve_one_client(const std::wstring& pipe_name, std::stop_token stop,
                      std::optional<std::chrono::milliseconds> limit, WaitClock& clock, const PipeHandler& handler,
                      PipeClientInspector& inspector) {
    const ServerSecurity security;
    const UniqueFileHandle pipe = security.create_instance(pipe_name);
    bool client_present = false;
    {
        const ConnectionWatchdog watchdog(pipe_name, std::move(stop), limit, clock);
        client_present = wait_for_pipe_client(pipe.get());
        if (watchdog.fired()) {
            // The client is the wake, or came too late to be served.
            DisconnectNamedPipe(pipe.get());
            return false;
        }
    }
    if (client_present) {
        serve_connection(pipe.get(), security.client_sid(), handler, inspector);
    }
    DisconnectNamedPipe(pipe.get());
    return true;
}

}  // namespace

bool wait_for_pipe_client(HANDLE pipe) {
    if (ConnectNamedPipe(pipe, nullptr)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
        return true;
    }
    if (error == ERROR_NO_DATA) {
        return false;
    }
    throw_win32_error(error, "ConnectNamedPipe failed");
}

bool serve_until_stopped(const std::wstring& pipe_name, std::stop_token stop, const PipeHandler& handler,
                         PipeClientInspector& inspector) {
    if (!handler) {
        throw std::invalid_argument("A handler is required");
    }
    return serve_one_client(pipe_name, std::move(stop), std::nullopt, steady_wait_clock(), handler, inspector);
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
                   PipeClientInspector& inspector) {
    if (count == 0 || !handler) {
        throw std::invalid_argument("A positive client count and handler are required");
    }
    const ServerSecurity security;
    for (std::uint32_t client = 0; client < count; ++client) {
        const UniqueFileHandle pipe = security.create_instance(pipe_name);
        if (wait_for_pipe_client(pipe.get())) {
            serve_connection(pipe.get(), security.client_sid(), handler, inspector);
        }
        DisconnectNamedPipe(pipe.get());
    }
}

void serve_monitor_clients(std::uint32_t count, const PipeHandler& handler) {
    serve_clients(monitor_pipe_name, count, handler);
}

void wake_pipe_server(const std::wstring& pipe_name) noexcept {
    // Opening is the whole wake; the handle closes again at once.
    const UniqueFileHandle wake(
        CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

}  // namespace vantrel
