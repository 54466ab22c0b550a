// The policy by which a window draws each frame: Direct2D first, and the whole frame again
// with GDI when Direct2D fails, unless the window asks for GDI only.
#pragma once

#include <cstdint>
#include <functional>

#include "win32_ui/graphics/drawing_values.h"

namespace win32_ui::ui::graphics {

// The back-end preference that means GDI only; every other value means Direct2D first.
inline constexpr std::int32_t gdi_only_preference = 2;

struct FrameRenderResult {
    bool ok = false;                             // the frame was drawn
    CanvasBackend backend = CanvasBackend::gdi;  // of the attempt that drew it; GDI when none did
    std::uint32_t attempts = 0;                  // 0, 1 or 2
    friend bool operator==(const FrameRenderResult&, const FrameRenderResult&) = default;
};

// Draws the whole frame with the back end asked for and answers whether it was drawn
// (usually: create_canvas, paint the views, finish).
using FrameAttempt = std::function<bool(bool use_gdi)>;

// Without an attempt: {false, GDI, 0}.
FrameRenderResult render_with_fallback(std::int32_t preference, const FrameAttempt& attempt);

}  // namespace win32_ui::ui::graphics
