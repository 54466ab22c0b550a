// The connected server end of one agent pipe instance, as a connection handler sees it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>

#include <windows.h>

#include "agent/host/call_watchdog.h"
#include "agent/host/ipc_frame.h"
#include "base/overlapped_transfer.h"
#include "base/wait_clock.h"

namespace vantrel {

// ERROR_BROKEN_PIPE, ERROR_NO_DATA and ERROR_PIPE_NOT_CONNECTED: the client went away.
bool is_departed_client_error(DWORD code) noexcept;

// Reads and writes the pipe with overlapped calls and waits for each in slices of at most
// 25 ms, so no client can hold the serving thread: once `stop` is requested, or the time
// limit in force has passed, the transfer is cancelled and ends the connection with
// std::runtime_error "Named pipe connection stopped" or "Named pipe client missed its
// time limit". The stream may then be cut mid-frame, so every later transfer fails the
// same way at once. The limit starts as `limit` from construction and is set anew by
// `limit_time`. The flush is watched by `flush_watchdog`, the serving thread's own, so a
// reply costs no thread. Does not own the handle, which must be opened for overlapped I/O:
// the serving loop that connected the instance disconnects and closes it. Used on the
// serving thread only; the watchdog and the clock must outlive it.
class PipeConnection final : public ByteStream {
public:
    PipeConnection(HANDLE pipe, std::stop_token stop, std::chrono::milliseconds limit, CallWatchdog& flush_watchdog,
                   WaitClock& clock = steady_wait_clock());

    // A failed call throws std::system_error ("ReadFile failed", "WriteFile failed");
    // a client that went away shows up as ERROR_BROKEN_PIPE or ERROR_NO_DATA.
    std::size_t read_some(char* buffer, std::size_t size) override;
    std::size_t write_some(const char* data, std::size_t size) override;
    void limit_time(std::chrono::milliseconds limit) override;

    // Waits until the client has read everything written, within the same limits. A client
    // that went away is no error; another failure throws std::system_error
    // "FlushFileBuffers failed".
    void flush();

private:
    void refuse_after_cut();  // a stream cut mid-frame refuses every later transfer
    std::size_t taken(TransferResult result);
    [[noreturn]] void fail_cut_short(bool stopped);

    HANDLE pipe_;  // not owned
    std::stop_token stop_;
    WaitClock& clock_;
    std::chrono::steady_clock::time_point deadline_;
    OverlappedTransfers transfers_;
    std::optional<bool> cut_short_;  // once a transfer was cut short: whether by the stop
    CallWatchdog& flush_watchdog_;   // not owned
};

}  // namespace vantrel
