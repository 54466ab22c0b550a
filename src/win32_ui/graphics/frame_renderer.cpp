// Direct2D first, GDI when it fails.
#include "win32_ui/graphics/frame_renderer.h"

namespace win32_ui::ui::graphics {

FrameRenderResult render_with_fallback(std::int32_t preference, const FrameAttempt& attempt) {
    FrameRenderResult result;
    if (!attempt) {
        return result;
    }
    const bool gdi_only = preference == gdi_only_preference;
    result.attempts = 1;
    if (attempt(gdi_only)) {
        result.ok = true;
        result.backend = gdi_only ? CanvasBackend::gdi : CanvasBackend::direct2d;
        return result;
    }
    if (!gdi_only) {
        result.attempts = 2;
        result.ok = attempt(true);
    }
    return result;
}

}  // namespace win32_ui::ui::graphics
