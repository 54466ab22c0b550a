#include "client/agent_link_fakes.h"

#include <system_error>

#include <winternl.h>

#include "agent/collection/collector_snapshot.h"
#include "agent/host/protocol_messages.h"
#include "support/agent/test_pipe_client.h"

namespace vantrel::client::testing {

DWORD ScriptedPipeOpener::wait_for_instance(const std::wstring&, DWORD milliseconds) {
    ++waits;
    answer_ = script_(clock_.elapsed());
    clock_.advance(std::chrono::milliseconds(answer_.wait_error == ERROR_SEM_TIMEOUT ? milliseconds : 1));
    return answer_.wait_error;
}

UniqueFileHandle ScriptedPipeOpener::open(const std::wstring&, DWORD, DWORD flags, DWORD& error) {
    open_flags.push_back(flags);
    clock_.advance(std::chrono::milliseconds(1));
    error = answer_.open_error;
    return UniqueFileHandle(error == ERROR_SUCCESS ? CreateEventW(nullptr, TRUE, FALSE, nullptr)
                                                   : INVALID_HANDLE_VALUE);
}

void ScriptedServerInspector::call(const char* name) {
    calls.emplace_back(name);
    if (failing_call == name) {
        throw std::system_error(ERROR_ACCESS_DENIED, std::system_category(), name);
    }
}

std::uint32_t ScriptedServerInspector::server_session_id(HANDLE) {
    call("GetNamedPipeServerSessionId");
    return server_session;
}

std::uint32_t ScriptedServerInspector::own_session_id() {
    call("ProcessIdToSessionId");
    return own_session;
}

bool ScriptedServerInspector::owned_by_local_system(HANDLE) {
    call("GetSecurityInfo");
    return local_system;
}

bool ScriptedServerInspector::server_elevated(HANDLE) {
    call("GetTokenInformation");
    return elevated;
}

DWORD RecordingPipeOpener::wait_for_instance(const std::wstring& pipe_name, DWORD milliseconds) {
    return system_pipe_opener().wait_for_instance(pipe_name, milliseconds);
}

UniqueFileHandle RecordingPipeOpener::open(const std::wstring& pipe_name, DWORD access, DWORD flags, DWORD& error) {
    UniqueFileHandle pipe = system_pipe_opener().open(pipe_name, access, flags, error);
    PUBLIC_OBJECT_BASIC_INFORMATION information{};
    const bool read =
        pipe && NtQueryObject(pipe.get(), ObjectBasicInformation, &information, sizeof(information), nullptr) >= 0;
    const std::lock_guard lock(mutex_);
    opens_.push_back({access, flags, read ? information.GrantedAccess : 0});
    return pipe;
}

std::vector<RecordedOpen> RecordingPipeOpener::opens() const {
    const std::lock_guard lock(mutex_);
    return opens_;
}

MovedAgentPipe::MovedAgentPipe(const wchar_t* variable)
    : name_(vantrel::testing::unique_pipe_name()),
      variable_(variable, name_.substr(std::wstring_view(L"\\\\.\\pipe\\").size())) {}

std::string agent_hello(std::uint64_t sequence) {
    return write_hello(sequence, true, false);
}

namespace {

CollectorSnapshot empty_collector_snapshot(bool etw_active) {
    CollectorSnapshot snapshot;
    snapshot.health.etwActive = etw_active;
    return snapshot;
}

}  // namespace

std::string empty_snapshot(std::uint64_t sequence, bool etw_active) {
    return write_snapshot(empty_collector_snapshot(etw_active), sequence, {}, nullptr);
}

std::string empty_delta(std::uint64_t previous_sequence, std::uint64_t sequence, bool etw_active) {
    std::string delta;
    write_delta(delta, empty_collector_snapshot(etw_active), previous_sequence, sequence, {}, nullptr, false, false);
    return delta;
}

}  // namespace vantrel::client::testing
