// How a view root reaches its window: asking for repaints, layout passes and animation
// frames, and holding and releasing pointers.
#pragma once

#include <cstdint>
#include <optional>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/modern/pointer_routing.h"

namespace win32_ui::platform {

enum class InvalidationKind : std::uint32_t {
    paint = 0,
    layout = 1,  // a layout pass, which repaints what it moves
};

// Implemented by the window surface; the view root holds a plain pointer (not owned) and
// calls it after every invalidation. UI thread only.
class FrameScheduler {
public:
    virtual ~FrameScheduler() = default;
    // `area` is the part of the root (layout DIPs) a paint invalidation repaints, none for the
    // whole root or a layout pass.
    virtual void invalidate(InvalidationKind kind, const std::optional<ui::graphics::Rect>& area) = 0;
    virtual void request_frame() = 0;  // the animation clock wants the next frame
};

// Implemented by the window surface: pointer capture on behalf of the view that took a press,
// asked for by the view root's pointer routing.
using InputAdapter = modern::PointerCapture;

}  // namespace win32_ui::platform
