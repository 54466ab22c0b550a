// The desktop's end of one connection to an agent pipe: opening it (riding out the moments
// when the agent is between two pipe instances), trusting its server, the handshake and
// whole frames in both directions, every wait bounded where the caller says so.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <windows.h>

#include "base/overlapped_transfer.h"
#include "base/unique_handle.h"
#include "client/agent_messages.h"
#include "client/agent_not_answering.h"
#include "client/agent_pipe_system.h"

namespace vantrel::client {

inline constexpr std::size_t max_agent_frame_bytes = 16777216;  // 16 MiB of payload

// What the pipe is opened for: reading, and writing data. Not GENERIC_WRITE, which for a
// pipe includes FILE_CREATE_PIPE_INSTANCE: the agent grants its client user no more than
// this, so that no program of the user can add an instance of the agent's pipes.
inline constexpr DWORD agent_pipe_open_access = GENERIC_READ | FILE_WRITE_DATA;

// How the pipe is opened: overlapped, so that every wait can end on a stop or a deadline;
// and for identification only, so that whoever serves the name cannot act as the user
// (the agent never needs to impersonate its client).
inline constexpr DWORD agent_pipe_open_flags = FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// One connection at a time to the pipe named at construction. Use: `connect`, `handshake`,
// then any number of `write_frame` and `read_frame`; `connect` may be called again and
// first closes the old connection. Transfers wait without a limit until `limit_time` sets
// one; a stop requested on the token given at construction ends any wait within 25 ms.
//
// Failures throw, with these texts:
// - std::logic_error "The Agent pipe is not connected": a transfer without a connection
//   (also after a failed `connect`, a time-out or a stop);
// - std::invalid_argument "Agent frames must contain 1 byte to 16 MiB";
// - AgentNotAnswering (a std::runtime_error) "The Agent did not answer in time" (the pipe
//   is then closed);
// - std::runtime_error "The Agent link was stopped" (the pipe is then closed), "Writing an
//   Agent frame made no progress", "The Agent closed the pipe before a frame completed",
//   "The Agent returned an invalid frame length", "The Agent returned an incompatible
//   handshake", and the server checks of `verify_agent_pipe_server`;
// - std::system_error with the code and the name of the failing call ("WaitNamedPipeW",
//   "CreateFileW", "ReadFile", "WriteFile", the server checks' calls).
// Not copyable; used by one thread at a time.
class AgentPipeClient {
public:
    explicit AgentPipeClient(std::wstring pipe_name, std::stop_token stop = {}, AgentPipeSystem system = {});

    AgentPipeClient(const AgentPipeClient&) = delete;
    AgentPipeClient& operator=(const AgentPipeClient&) = delete;

    // Opens the pipe within `timeout_ms` and verifies its server; a failed verification
    // closes it again. While every instance is busy it waits for a free one until the
    // time-out; while the pipe does not exist (the agent is between two instances) it tries
    // again for at most 1 s, and never past the time-out. Then the last error is raised
    // under its call's name. A negative time-out counts as 0; one of 0xFFFFFFFF or more
    // never runs out.
    void connect(std::int64_t timeout_ms);

    // The hello exchange; the agent's reply must come within the connect time-out, or
    // within 2 s when that was shorter.
    HelloMessage handshake();

    void write_frame(std::string_view payload);
    std::string read_frame();  // the payload as read, not checked for UTF-8

    // The same into `payload`, whose capacity is kept: a reader of frame after frame into
    // one string allocates only for a frame longer than all before it, rather than paying
    // for a fresh block of up to 16 MiB (and its page faults) every time.
    void read_frame(std::string& payload);

    // Every transfer from now on must be done within `timeout_ms` of this call (counted as
    // in `connect`); `remove_time_limit` lifts the limit again.
    void limit_time(std::int64_t timeout_ms);
    void remove_time_limit() noexcept;

    void close() noexcept;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    // One wait for a free instance and, when one is free, one try to open it.
    struct OpenAttempt {
        UniqueFileHandle pipe;  // empty when the attempt failed
        DWORD error = ERROR_SUCCESS;
        const char* call = "WaitNamedPipeW";  // that failed
        bool missing = false;                 // no pipe to wait for or open, rather than a busy one
    };

    TimePoint deadline_after(std::int64_t timeout_ms) const;
    OpenAttempt try_open(TimePoint deadline);
    UniqueFileHandle open_pipe(TimePoint deadline);
    void require_connection() const;
    void read_exactly(char* buffer, std::size_t size);
    void write_all(std::string_view bytes);
    std::size_t taken(TransferResult result);
    [[noreturn]] static void fail_stopped();

    const std::wstring pipe_name_;
    const std::stop_token stop_;
    const AgentPipeSystem system_;
    UniqueFileHandle pipe_;
    std::optional<OverlappedTransfers> transfers_;  // on `pipe_` while it is open
    std::int64_t connect_timeout_ms_ = 0;
    TimePoint deadline_ = OverlappedTransfers::no_deadline;  // of every transfer
};

}  // namespace vantrel::client
