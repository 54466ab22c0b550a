// Stand-ins for the system behind the desktop's agent link: pipes that are missing, busy or
// refused on a script, servers that must not be trusted, and a recorder of how the real
// pipes are opened; and the small agent-side texts the scripted servers send.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "client/agent_pipe_system.h"
#include "support/fake_wait_clock.h"
#include "support/scoped_environment_variable.h"

namespace vantrel::client::testing {

// What a scripted pipe answers at a moment: the wait's error, and when the wait found an
// instance, the open's.
struct PipeAnswer {
    DWORD wait_error = ERROR_SUCCESS;
    DWORD open_error = ERROR_SUCCESS;
};

// Answers each wait and open from a script of the fake clock's elapsed time. A wait that
// times out moves the clock by its whole length, any other call by 1 ms, as real calls
// take some time. An open that succeeds hands out an event as the "pipe". One test thread.
class ScriptedPipeOpener final : public PipeOpener {
public:
    using Script = std::function<PipeAnswer(std::chrono::milliseconds elapsed)>;
    ScriptedPipeOpener(vantrel::testing::FakeWaitClock& clock, Script script)
        : clock_(clock), script_(std::move(script)) {}

    DWORD wait_for_instance(const std::wstring& pipe_name, DWORD milliseconds) override;
    UniqueFileHandle open(const std::wstring& pipe_name, DWORD access, DWORD flags, DWORD& error) override;

    std::vector<DWORD> open_flags;  // of every open
    int waits = 0;

private:
    vantrel::testing::FakeWaitClock& clock_;
    Script script_;
    PipeAnswer answer_;  // of the last wait
};

// A server as described; `failing_call`, when set, names the one call that fails with
// ERROR_ACCESS_DENIED. Records which calls were made. One test thread.
class ScriptedServerInspector final : public PipeServerInspector {
public:
    std::uint32_t server_session = 1;
    std::uint32_t own_session = 1;
    bool local_system = false;
    bool elevated = true;
    std::string failing_call;
    std::vector<std::string> calls;

    std::uint32_t server_session_id(HANDLE pipe) override;
    std::uint32_t own_session_id() override;
    bool owned_by_local_system(HANDLE pipe) override;
    bool server_elevated(HANDLE pipe) override;

private:
    void call(const char* name);
};

// How the system's opener was asked to open a pipe, and the access the handle it opened
// was granted. Wine enforces no pipe's security but keeps each handle's access as asked.
struct RecordedOpen {
    DWORD access = 0;
    DWORD flags = 0;
    DWORD granted = 0;  // read back from the handle; 0 when the open failed

    bool operator==(const RecordedOpen&) const = default;
};

// The system's opener, recording each open. Any thread.
class RecordingPipeOpener final : public PipeOpener {
public:
    DWORD wait_for_instance(const std::wstring& pipe_name, DWORD milliseconds) override;
    UniqueFileHandle open(const std::wstring& pipe_name, DWORD access, DWORD flags, DWORD& error) override;

    std::vector<RecordedOpen> opens() const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedOpen> opens_;
};

// A pipe name of the test's own, and the variable that moves the desktop's link with one of
// the agent's pipes ("VANTREL_TEST_PIPE_NAME", "VANTREL_TEST_QUERY_PIPE_NAME") pointing at it
// for the object's lifetime. Owned by one test.
class MovedAgentPipe {
public:
    explicit MovedAgentPipe(const wchar_t* variable);

    const std::wstring& name() const noexcept { return name_; }  // the full pipe path

private:
    std::wstring name_;
    vantrel::testing::ScopedEnvironmentVariable variable_;
};

// The agent's hello reply as the live agent writes it (agent version "1.0.3").
std::string agent_hello(std::uint64_t sequence = 1);

// An empty snapshot or delta with trace collection active or not.
std::string empty_snapshot(std::uint64_t sequence, bool etw_active);
std::string empty_delta(std::uint64_t previous_sequence, std::uint64_t sequence, bool etw_active);

}  // namespace vantrel::client::testing
