#include "agent/collection/stop_signal.h"

#include "base/win32_error.h"

namespace vantrel {

StopSignal::StopSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_) {
        throw_last_error("CreateEventW failed");
    }
}

void StopSignal::raise() noexcept {
    SetEvent(event_.get());
}

void StopSignal::clear() noexcept {
    ResetEvent(event_.get());
}

bool StopSignal::raised() const noexcept {
    return WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace vantrel
