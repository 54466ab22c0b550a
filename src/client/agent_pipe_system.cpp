#include "client/agent_pipe_system.h"

#include <stdexcept>

#include <aclapi.h>

#include "base/win32_error.h"

namespace vantrel::client {
namespace {

class SystemPipeOpener final : public PipeOpener {
public:
    DWORD wait_for_instance(const std::wstring& pipe_name, DWORD milliseconds) override {
        return WaitNamedPipeW(pipe_name.c_str(), milliseconds) ? ERROR_SUCCESS : GetLastError();
    }

    UniqueFileHandle open(const std::wstring& pipe_name, DWORD access, DWORD flags, DWORD& error) override {
        UniqueFileHandle pipe(CreateFileW(pipe_name.c_str(), access, 0, nullptr, OPEN_EXISTING, flags, nullptr));
        error = pipe ? ERROR_SUCCESS : GetLastError();
        return pipe;
    }
};

class SystemPipeServerInspector final : public PipeServerInspector {
public:
    std::uint32_t server_session_id(HANDLE pipe) override {
        ULONG session = 0;
        if (!GetNamedPipeServerSessionId(pipe, &session)) {
            throw_last_error("GetNamedPipeServerSessionId");
        }
        return session;
    }

    std::uint32_t own_session_id() override {
        DWORD session = 0;
        if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
            throw_last_error("ProcessIdToSessionId");
        }
        return session;
    }

    bool owned_by_local_system(HANDLE pipe) override {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD result = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                             nullptr, nullptr, &descriptor);
        const UniqueLocalMemory descriptor_owner(descriptor);
        if (result != ERROR_SUCCESS) {
            throw_win32_error(result, "GetSecurityInfo");
        }
        return owner != nullptr && IsWellKnownSid(owner, WinLocalSystemSid);
    }

    bool server_elevated(HANDLE pipe) override {
        ULONG process_id = 0;
        if (!GetNamedPipeServerProcessId(pipe, &process_id)) {
            throw_last_error("GetNamedPipeServerProcessId");
        }
        UniqueHandle token;
        {
            const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
            if (!process) {
                throw_last_error("OpenProcess");
            }
            if (!OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) {
                throw_last_error("OpenProcessToken");
            }
        }
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) {
            throw_last_error("GetTokenInformation");
        }
        return elevation.TokenIsElevated != 0;
    }
};

}  // namespace

PipeOpener& system_pipe_opener() {
    static SystemPipeOpener opener;
    return opener;
}

PipeServerInspector& system_pipe_server_inspector() {
    static SystemPipeServerInspector inspector;
    return inspector;
}

void verify_agent_pipe_server(HANDLE pipe, PipeServerInspector& inspector) {
    if (inspector.server_session_id(pipe) != inspector.own_session_id()) {
        throw std::runtime_error("The Agent pipe belongs to another Windows session");
    }
    if (!inspector.owned_by_local_system(pipe) && !inspector.server_elevated(pipe)) {
        throw std::runtime_error("The Agent is neither LocalSystem nor elevated");
    }
}

}  // namespace vantrel::client
