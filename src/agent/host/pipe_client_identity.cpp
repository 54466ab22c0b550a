#include "agent/host/pipe_client_identity.h"

#include <stdexcept>

#include "agent/host/pipe_access.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {

std::wstring SystemPipeClientInspector::client_user_sid(HANDLE pipe) {
    ULONG pid = 0;
    if (!GetNamedPipeClientProcessId(pipe, &pid)) {
        throw_last_error("GetNamedPipeClientProcessId failed");
    }
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        throw_last_error("OpenProcess for named pipe client failed");
    }
    UniqueHandle token;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) {
        throw_last_error("OpenProcessToken for named pipe client failed");
    }
    return token_user_sid_string(token.get());
}

PipeClientInspector& system_pipe_client_inspector() {
    static SystemPipeClientInspector inspector;
    return inspector;
}

void verify_pipe_client_identity(HANDLE pipe, std::wstring_view expected_sid, PipeClientInspector& inspector) {
    if (inspector.client_user_sid(pipe) != expected_sid) {
        throw std::runtime_error("Named pipe client identity does not match the Agent user");
    }
}

}  // namespace vantrel
