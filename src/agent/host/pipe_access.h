// Who the agent's pipes belong to and who may use them: the one expected client user,
// taken from the service worker's configuration or from the process's own token, and the
// security descriptor every server instance is created with.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace vantrel {

// What a client of the agent's pipes is granted: reading, and writing data. Not
// FILE_CREATE_PIPE_INSTANCE (which GENERIC_WRITE and FILE_GENERIC_WRITE hold for a pipe):
// a program of the client user could otherwise add an instance of the agent's name and
// take the clients that open it.
inline constexpr DWORD pipe_client_rights = FILE_GENERIC_READ | FILE_WRITE_DATA;

// Who the agent's pipes belong to and who may use them, as SID strings ("SY" for
// LocalSystem, "BA" for the Administrators group).
struct PipeAccess {
    std::wstring owner_sid;   // of every server instance
    std::wstring server_sid;  // the agent's own account: full access, new instances included
    std::wstring client_sid;  // the one user allowed to connect

    bool operator==(const PipeAccess&) const = default;
};

// Stores the SID every pipe client must run as, for the whole process; a later call
// replaces it. The service worker calls it before any server starts. An empty SID throws
// std::invalid_argument.
void set_pipe_client_sid(std::wstring sid);

// With a configured client SID, the agent runs as LocalSystem: the pipes belong to it and
// serve that user. Without one (`configured_client_sid` empty) they belong to and serve the
// process user; the agent's own account is then the Administrators group when `elevated`,
// which the agent's token holds and the user's other programs hold for denying only, and
// else the user itself, whom nothing then tells apart from the agent.
PipeAccess pipe_access(std::wstring_view configured_client_sid, std::wstring_view process_user_sid, bool elevated);

// `pipe_access` for this process now. The process user's SID is read from the process
// token once, on first need, and kept.
PipeAccess agent_pipe_access();

// The descriptor in SDDL: a protected DACL with full access for LocalSystem and the agent's
// own account, and `pipe_client_rights` for a client user that is not that account. When
// that client user owns the pipe, an OWNER RIGHTS entry takes away the owner's implicit
// right to rewrite the DACL, so the client can neither change the pipe's security nor add
// an instance.
std::wstring pipe_security_sddl(const PipeAccess& access);

// The SID string of the user `token` (opened with TOKEN_QUERY) belongs to.
std::wstring token_user_sid_string(HANDLE token);

// The SID string of the user this process runs as, read from its token on every call.
std::wstring read_process_user_sid();

}  // namespace vantrel
