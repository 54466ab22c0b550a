// The choice of back end for a frame.
#include "win32_ui/graphics/canvas_factory.h"

#include "win32_ui/graphics/direct2d_canvas.h"
#include "win32_ui/graphics/gdi_canvas.h"

namespace win32_ui::ui::graphics {

std::unique_ptr<Canvas> create_canvas(bool use_gdi, HDC target, const RECT& target_rect, FontList fonts) {
    if (target == nullptr || target_rect.right <= target_rect.left || target_rect.bottom <= target_rect.top) {
        return nullptr;
    }
    try {
        return use_gdi ? create_gdi_canvas(target, target_rect, fonts)
                       : create_direct2d_canvas(target, target_rect, fonts);
    } catch (...) {
        return nullptr;  // a frame that cannot be set up is a failed attempt, never an error
    }
}

}  // namespace win32_ui::ui::graphics
