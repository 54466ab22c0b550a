#include "base/overlapped_transfer.h"

#include <algorithm>

#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr std::chrono::milliseconds slice{25};

DWORD transfer_size(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

}  // namespace

OverlappedTransfers::OverlappedTransfers(HANDLE handle, WaitClock& clock)
    : handle_(handle), clock_(clock), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!done_) {
        throw_last_error("CreateEventW failed");
    }
}

OVERLAPPED OverlappedTransfers::fresh_transfer() noexcept {
    ResetEvent(done_.get());
    OVERLAPPED transfer{};
    transfer.hEvent = done_.get();
    return transfer;
}

TransferResult OverlappedTransfers::read(char* buffer, std::size_t size, const std::stop_token& stop,
                                         TimePoint deadline, const char* failure) {
    OVERLAPPED transfer = fresh_transfer();
    const BOOL started = ReadFile(handle_, buffer, transfer_size(size), nullptr, &transfer);
    return finish(transfer, started, stop, deadline, failure);
}

TransferResult OverlappedTransfers::write(const char* data, std::size_t size, const std::stop_token& stop,
                                          TimePoint deadline, const char* failure) {
    OVERLAPPED transfer = fresh_transfer();
    const BOOL started = WriteFile(handle_, data, transfer_size(size), nullptr, &transfer);
    return finish(transfer, started, stop, deadline, failure);
}

TransferResult OverlappedTransfers::finish(OVERLAPPED& transfer, BOOL started, const std::stop_token& stop,
                                           TimePoint deadline, const char* failure) {
    if (!started) {
        if (GetLastError() != ERROR_IO_PENDING) {
            throw_last_error(failure);
        }
        while (WaitForSingleObject(transfer.hEvent, 0) != WAIT_OBJECT_0) {
            // Compared with the clock rather than counted down by slices: a real pause often
            // lasts longer than asked, and the limit would drift by that much.
            const auto remaining =
                deadline == no_deadline ? slice : std::chrono::ceil<std::chrono::milliseconds>(deadline - clock_.now());
            const bool stopped = stop.stop_requested();
            if (stopped || remaining <= std::chrono::milliseconds::zero()) {
                CancelIoEx(handle_, &transfer);
                DWORD ignored = 0;
                GetOverlappedResult(handle_, &transfer, &ignored, TRUE);
                return {stopped ? TransferEnd::stopped : TransferEnd::timed_out, 0};
            }
            if (clock_.pause(transfer.hEvent, std::min(remaining, slice))) {
                break;  // done: every wait costs a call to the system, under Wine a round trip
            }
        }
    }
    DWORD count = 0;
    if (!GetOverlappedResult(handle_, &transfer, &count, FALSE)) {
        throw_last_error(failure);
    }
    return {TransferEnd::done, count};
}

}  // namespace vantrel
