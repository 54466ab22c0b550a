#include "agent/host/pipe_connection.h"

#include <stdexcept>

#include "base/win32_error.h"

namespace vantrel {

bool is_departed_client_error(DWORD code) noexcept {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

PipeConnection::PipeConnection(HANDLE pipe, std::stop_token stop, std::chrono::milliseconds limit,
                               CallWatchdog& flush_watchdog, WaitClock& clock)
    : pipe_(pipe),
      stop_(std::move(stop)),
      clock_(clock),
      deadline_(clock.now() + limit),
      transfers_(pipe, clock),
      flush_watchdog_(flush_watchdog) {}

void PipeConnection::limit_time(std::chrono::milliseconds limit) {
    deadline_ = clock_.now() + limit;
}

void PipeConnection::fail_cut_short(bool stopped) {
    cut_short_ = stopped;
    throw std::runtime_error(stopped ? "Named pipe connection stopped" : "Named pipe client missed its time limit");
}

void PipeConnection::refuse_after_cut() {
    if (cut_short_) {
        fail_cut_short(*cut_short_);
    }
}

std::size_t PipeConnection::taken(TransferResult result) {
    if (result.end != TransferEnd::done) {
        fail_cut_short(result.end == TransferEnd::stopped);
    }
    return result.count;
}

std::size_t PipeConnection::read_some(char* buffer, std::size_t size) {
    refuse_after_cut();
    return taken(transfers_.read(buffer, size, stop_, deadline_, "ReadFile failed"));
}

std::size_t PipeConnection::write_some(const char* data, std::size_t size) {
    refuse_after_cut();
    return taken(transfers_.write(data, size, stop_, deadline_, "WriteFile failed"));
}

void PipeConnection::flush() {
    refuse_after_cut();
    // FlushFileBuffers takes no time limit and has no overlapped form: a watchdog cancels it.
    flush_watchdog_.arm(stop_, deadline_, clock_, [pipe = pipe_] { CancelIoEx(pipe, nullptr); });
    const BOOL flushed = FlushFileBuffers(pipe_);
    const DWORD error = GetLastError();
    const bool cut_short = flush_watchdog_.disarm();
    if (flushed) {
        return;
    }
    if (cut_short) {
        fail_cut_short(stop_.stop_requested());
    }
    if (!is_departed_client_error(error)) {
        throw_win32_error(error, "FlushFileBuffers failed");
    }
}

}  // namespace vantrel
