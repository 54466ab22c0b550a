// A pipe client for tests and reviewers: connects to an agent pipe, performs the
// handshake, sends one request given as JSON text and prints every frame it receives,
// one line of JSON each, until the agent hangs up.
//
//   vantrel_pipe_client.exe <pipe> [request]
//
// <pipe> is a full name ("\\.\pipe\Vantrel.Agent.v1") or the part after "\\.\pipe\".
// Exit codes: 0 when the agent hung up, 1 when the pipe could not be used, 2 for usage.
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "agent/host/ipc_frame.h"
#include "agent/host/pipe_connection.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "base/win32_error.h"
#include "support/agent/blocking_pipe_stream.h"
#include "support/agent/test_pipe_client.h"

namespace {

using vantrel::testing::hello_request;

// An agent that has just been started, or is between two clients, has no instance to
// open for a moment.
constexpr auto agent_patience = std::chrono::seconds(10);

std::wstring full_pipe_name(std::wstring_view name) {
    if (name.starts_with(L"\\\\")) {
        return std::wstring(name);
    }
    return L"\\\\.\\pipe\\" + std::wstring(name);
}

vantrel::UniqueFileHandle open_pipe(const std::wstring& name) {
    const auto give_up = std::chrono::steady_clock::now() + agent_patience;
    for (;;) {
        vantrel::UniqueFileHandle pipe(
            CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe) {
            return pipe;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || std::chrono::steady_clock::now() > give_up) {
            vantrel::throw_win32_error(error, "CreateFileW failed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool agent_hung_up(const std::system_error& error) {
    const int code = error.code().value();
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

// Reads the next frame; false when the agent hung up instead.
bool read_reply(vantrel::ByteStream& connection, std::string& payload) {
    try {
        payload = vantrel::read_frame(connection);
        return true;
    } catch (const std::system_error& error) {
        if (agent_hung_up(error)) {
            return false;
        }
        throw;
    } catch (const std::runtime_error&) {
        return false;  // the pipe ended without another byte
    }
}

void print_line(std::string_view payload) {
    std::fwrite(payload.data(), 1, payload.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // a live stream is watched as it comes
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("Usage: vantrel_pipe_client.exe <pipe> [request]\n", stderr);
        return 2;
    }
    // JSON lines end in a line feed alone, as line-reading tools expect.
    _setmode(_fileno(stdout), _O_BINARY);
    try {
        const vantrel::UniqueFileHandle pipe = open_pipe(full_pipe_name(argv[1]));
        vantrel::testing::BlockingPipeStream connection(pipe.get());
        vantrel::write_frame(connection, hello_request);
        std::string payload;
        if (!read_reply(connection, payload)) {
            return 0;
        }
        print_line(payload);
        if (argc == 3) {
            try {
                // The request travels as UTF-8, whatever the console's code page.
                vantrel::write_frame(connection, vantrel::utf16_to_utf8(argv[2]));
            } catch (const std::system_error& error) {
                // Turned away after the handshake: whatever else the agent said is still to be read.
                if (!agent_hung_up(error)) {
                    throw;
                }
            }
        }
        while (read_reply(connection, payload)) {
            print_line(payload);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_pipe_client: %s\n", error.what());
        return 1;
    }
}
