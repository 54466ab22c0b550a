// Reads and writes on a handle opened for overlapped I/O that a stop request or a deadline
// can cut short, so no peer can hold the thread that waits for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>

#include <windows.h>

#include "base/unique_handle.h"
#include "base/wait_clock.h"

namespace vantrel {

enum class TransferEnd {
    done,       // the bytes moved
    stopped,    // the stop was requested first; the transfer was cancelled
    timed_out,  // the deadline passed first; the transfer was cancelled
};

struct TransferResult {
    TransferEnd end = TransferEnd::done;
    std::size_t count = 0;  // bytes moved; 0 unless done
};

// Issues one transfer at a time and waits for it in slices of at most 25 ms on the clock,
// watching the stop token and the deadline between slices. A transfer found done is taken
// even when the stop or the deadline has come: only waiting is refused. A transfer cut
// short is cancelled and waited for, since the system writes into it and its buffer until
// the cancellation is done; the stream may then be cut mid-frame. Does not own the handle.
// Used by one thread at a time; the clock must outlive it.
class OverlappedTransfers {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr TimePoint no_deadline = TimePoint::max();

    OverlappedTransfers(HANDLE handle, WaitClock& clock);  // throws std::system_error "CreateEventW failed"

    // At most `size` bytes (a DWORD's worth per call). A call that fails throws
    // std::system_error with its code and `failure` as the text.
    TransferResult read(char* buffer, std::size_t size, const std::stop_token& stop, TimePoint deadline,
                        const char* failure);
    TransferResult write(const char* data, std::size_t size, const std::stop_token& stop, TimePoint deadline,
                         const char* failure);

private:
    OVERLAPPED fresh_transfer() noexcept;
    TransferResult finish(OVERLAPPED& transfer, BOOL started, const std::stop_token& stop, TimePoint deadline,
                          const char* failure);

    HANDLE handle_;  // not owned
    WaitClock& clock_;
    UniqueHandle done_;  // manual-reset event of the transfer under way
};

}  // namespace vantrel
