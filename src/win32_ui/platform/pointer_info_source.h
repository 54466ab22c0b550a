// Where the surface reads the position, buttons and device of a WM_POINTER message's pointer:
// the system's GetPointerInfo, or a source of the tests' own (Wine's GetPointerInfo fails).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "win32_ui/modern/view_events.h"

namespace win32_ui::platform {

// What a WM_POINTER handler needs of one pointer.
struct PointerSample {
    POINT screen_position{};  // pixels
    modern::PointerButtons buttons = 0;
    modern::PointerDevice device = modern::PointerDevice::mouse;
    bool canceled = false;  // the system cancelled the pointer's input
};

// The fields of a POINTER_INFO the surface reads: touch and pen keep their device, any other
// type counts as mouse; the first to fifth buttons become the primary to second extra bits.
PointerSample pointer_sample_of(const POINTER_INFO& info) noexcept;

// UI thread only.
class PointerInfoSource {
public:
    virtual ~PointerInfoSource() = default;
    // Empty when the pointer cannot be read; the message is then dropped.
    virtual std::optional<PointerSample> read(std::uint32_t pointer_id) = 0;
};

// GetPointerInfo; lives for the whole process.
PointerInfoSource& system_pointer_info();

}  // namespace win32_ui::platform
