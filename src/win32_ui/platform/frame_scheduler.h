// How a view root reaches its window: asking for repaints, layout passes and animation
// frames, and holding and releasing pointers.
#pragma once

#include <cstdint>

#include "win32_ui/modern/pointer_routing.h"

namespace win32_ui::platform {

enum class InvalidationKind : std::uint32_t {
    paint = 0,
    layout = 1,  // a layout pass, then a repaint of everything
};

// Implemented by the window surface; the view root holds a plain pointer (not owned) and
// calls it after every invalidation. UI thread only.
class FrameScheduler {
public:
    virtual ~FrameScheduler() = default;
    virtual void invalidate(InvalidationKind kind) = 0;
    virtual void request_frame() = 0;  // the animation clock wants the next frame
};

// Implemented by the window surface: pointer capture on behalf of the view that took a press,
// asked for by the view root's pointer routing.
using InputAdapter = modern::PointerCapture;

}  // namespace win32_ui::platform
