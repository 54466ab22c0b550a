// Who the agent's pipes belong to and who may use them: the one expected client user,
// taken from the service worker's configuration or from the process's own token, and the
// security descriptor every server instance is created with.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace vantrel {

// The owner of every server pipe instance and the one user allowed to connect, as SID
// strings ("SY" for LocalSystem).
struct PipeAccess {
    std::wstring owner_sid;
    std::wstring client_sid;
};

// Stores the SID every pipe client must run as, for the whole process; a later call
// replaces it. The service worker calls it before any server starts. An empty SID throws
// std::invalid_argument.
void set_pipe_client_sid(std::wstring sid);

// With a configured client SID, the pipes belong to LocalSystem and serve that user;
// without one (`configured_client_sid` empty) they belong to and serve the process user.
PipeAccess pipe_access(std::wstring_view configured_client_sid, std::wstring_view process_user_sid);

// `pipe_access` for this process now. The process user's SID is read from the process
// token once, on first need, and kept.
PipeAccess agent_pipe_access();

// The descriptor in SDDL: a protected DACL with full access for LocalSystem and read and
// write access for the client, so the client can neither change the pipe's security nor
// take it over.
std::wstring pipe_security_sddl(const PipeAccess& access);

// The SID string of the user `token` (opened with TOKEN_QUERY) belongs to.
std::wstring token_user_sid_string(HANDLE token);

// The SID string of the user this process runs as, read from its token on every call.
std::wstring read_process_user_sid();

}  // namespace vantrel
