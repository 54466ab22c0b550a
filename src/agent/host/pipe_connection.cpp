#include "agent/host/pipe_connection.h"

#include <algorithm>
#include <stdexcept>

#include "agent/host/call_watchdog.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds slice{25};

DWORD transfer_size(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

}  // namespace

bool is_departed_client_error(DWORD code) noexcept {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

PipeConnection::PipeConnection(HANDLE pipe, std::stop_token stop, std::chrono::milliseconds limit, WaitClock& clock)
    : pipe_(pipe),
      stop_(std::move(stop)),
      clock_(clock),
      deadline_(clock.now() + limit),
      transfer_done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!transfer_done_) {
        throw_last_error("CreateEventW failed");
    }
}

void PipeConnection::limit_time(std::chrono::milliseconds limit) {
    deadline_ = clock_.now() + limit;
}

void PipeConnection::fail_cut_short(bool stopped) {
    cut_short_ = stopped;
    throw std::runtime_error(stopped ? "Named pipe connection stopped" : "Named pipe client missed its time limit");
}

OVERLAPPED PipeConnection::fresh_transfer() {
    if (cut_short_) {
        fail_cut_short(*cut_short_);
    }
    ResetEvent(transfer_done_.get());
    OVERLAPPED transfer{};
    transfer.hEvent = transfer_done_.get();
    return transfer;
}

std::size_t PipeConnection::read_some(char* buffer, std::size_t size) {
    OVERLAPPED transfer = fresh_transfer();
    return finish(transfer, ReadFile(pipe_, buffer, transfer_size(size), nullptr, &transfer), "ReadFile failed");
}

std::size_t PipeConnection::write_some(const char* data, std::size_t size) {
    OVERLAPPED transfer = fresh_transfer();
    return finish(transfer, WriteFile(pipe_, data, transfer_size(size), nullptr, &transfer), "WriteFile failed");
}

std::size_t PipeConnection::finish(OVERLAPPED& transfer, BOOL started, const char* failure) {
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        throw_last_error(failure);
    }
    // A transfer that is already done is taken even when the stop or the limit has come:
    // only waiting is refused.
    while (WaitForSingleObject(transfer.hEvent, 0) != WAIT_OBJECT_0) {
        const bool stopped = stop_.stop_requested();
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - clock_.now());
        if (stopped || remaining <= std::chrono::milliseconds::zero()) {
            abandon(transfer, stopped);
        }
        clock_.pause(transfer.hEvent, std::min(remaining, slice));
    }
    DWORD count = 0;
    if (!GetOverlappedResult(pipe_, &transfer, &count, FALSE)) {
        throw_last_error(failure);
    }
    return count;
}

void PipeConnection::abandon(OVERLAPPED& transfer, bool stopped) {
    CancelIoEx(pipe_, &transfer);
    // The system writes into the transfer and its buffer until the cancellation is done.
    DWORD ignored = 0;
    GetOverlappedResult(pipe_, &transfer, &ignored, TRUE);
    fail_cut_short(stopped);
}

void PipeConnection::flush() {
    if (cut_short_) {
        fail_cut_short(*cut_short_);
    }
    // FlushFileBuffers takes no time limit and has no overlapped form: a watchdog cancels it.
    BOOL flushed = FALSE;
    DWORD error = ERROR_SUCCESS;
    bool cut_short = false;
    {
        const CallWatchdog watchdog(stop_, deadline_, clock_, [pipe = pipe_] { CancelIoEx(pipe, nullptr); });
        flushed = FlushFileBuffers(pipe_);
        error = GetLastError();
        cut_short = watchdog.fired();
    }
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
