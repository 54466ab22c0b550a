// The system calls behind a connection to an agent pipe, as two seams: opening the pipe,
// and learning who serves it. Tests stage busy and missing pipes and servers that must not
// be trusted through them.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "base/unique_handle.h"
#include "base/wait_clock.h"

namespace vantrel::client {

// Waits for and opens instances of a named pipe. The system's implementation is
// stateless; any thread may use it.
class PipeOpener {
public:
    virtual ~PipeOpener() = default;

    // WaitNamedPipeW: ERROR_SUCCESS once an instance of `pipe_name` is free within
    // `milliseconds` (at least 1), else the call's error: ERROR_SEM_TIMEOUT while every
    // instance stays busy, ERROR_FILE_NOT_FOUND while the pipe does not exist.
    virtual DWORD wait_for_instance(const std::wstring& pipe_name, DWORD milliseconds) = 0;

    // CreateFileW for `access`, unshared, OPEN_EXISTING, with `flags` as its flags and
    // attributes. On failure an empty owner, and the call's error in `error`.
    virtual UniqueFileHandle open(const std::wstring& pipe_name, DWORD access, DWORD flags, DWORD& error) = 0;
};

// What the client learns of the process serving a connected pipe before trusting it. Each
// call throws std::system_error with the code and the name of the Win32 call that failed.
// The system's implementation is stateless; any thread may use it.
class PipeServerInspector {
public:
    virtual ~PipeServerInspector() = default;

    virtual std::uint32_t server_session_id(HANDLE pipe) = 0;  // GetNamedPipeServerSessionId
    virtual std::uint32_t own_session_id() = 0;                // ProcessIdToSessionId
    // GetSecurityInfo: whether the pipe's owner is LocalSystem; false when it has none.
    virtual bool owned_by_local_system(HANDLE pipe) = 0;
    // Whether the serving process runs elevated: GetNamedPipeServerProcessId, OpenProcess,
    // OpenProcessToken and GetTokenInformation.
    virtual bool server_elevated(HANDLE pipe) = 0;
};

PipeOpener& system_pipe_opener();
PipeServerInspector& system_pipe_server_inspector();

// What an agent pipe client waits with and asks the system through; tests replace any
// part. Not owned: each must outlive the clients that use it.
struct AgentPipeSystem {
    PipeOpener* opener = &system_pipe_opener();
    PipeServerInspector* inspector = &system_pipe_server_inspector();
    WaitClock* clock = &steady_wait_clock();
};

// Accepts the server of a connected agent pipe, or throws: std::runtime_error "The Agent
// pipe belongs to another Windows session" (checked first, even for LocalSystem) or "The
// Agent is neither LocalSystem nor elevated"; the inspector's own failures propagate.
void verify_agent_pipe_server(HANDLE pipe, PipeServerInspector& inspector);

}  // namespace vantrel::client
