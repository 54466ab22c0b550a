// Which process owns the window the user is working in.
#pragma once

#include <cstdint>

namespace vantrel {

// Implementations may be used from any thread.
class ForegroundSource {
public:
    virtual ~ForegroundSource() = default;
    // The process id of the foreground window's owner; 0 when there is no foreground window.
    virtual std::uint32_t foreground_process_id() = 0;
};

// GetForegroundWindow and GetWindowThreadProcessId. Stateless.
class WindowForegroundSource final : public ForegroundSource {
public:
    std::uint32_t foreground_process_id() override;
};

// The one real source, for trackers outside tests.
ForegroundSource& system_foreground_source();

}  // namespace vantrel
