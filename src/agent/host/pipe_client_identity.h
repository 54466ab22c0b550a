// Finds out which user the process at the other end of a connected server pipe runs as,
// and turns away clients that are not the agent's expected user.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace vantrel {

// The seam between the pipe servers and the process and token calls behind a client's
// identity, so tests can stage clients that vanish or run as someone else.
class PipeClientInspector {
public:
    virtual ~PipeClientInspector() = default;

    // The SID string of the user the client process of the connected `pipe` runs as.
    // Throws std::system_error when the client process or its token cannot be read
    // (for instance because the client has exited already).
    virtual std::wstring client_user_sid(HANDLE pipe) = 0;
};

// GetNamedPipeClientProcessId, OpenProcess and OpenProcessToken. Stateless: any thread
// may use the one instance.
class SystemPipeClientInspector final : public PipeClientInspector {
public:
    std::wstring client_user_sid(HANDLE pipe) override;
};

// The one instance of the platform's calls, for servers outside tests.
PipeClientInspector& system_pipe_client_inspector();

// Throws std::runtime_error "Named pipe client identity does not match the Agent user"
// unless the client runs as exactly `expected_sid` (same UTF-16 code units, no case
// folding); the inspector's own failures propagate.
void verify_pipe_client_identity(HANDLE pipe, std::wstring_view expected_sid,
                                 PipeClientInspector& inspector = system_pipe_client_inspector());

}  // namespace vantrel
