// The window background's brushes, the class brush and the erase.
#include "win32_ui/platform/window_background.h"

#include <map>
#include <mutex>

#include "base/unique_handle.h"

namespace win32_ui::platform {

HBRUSH background_brush(std::uint32_t color) {
    // One brush per colour a palette ever had: a few, kept because a window class may still
    // name a brush after its palette changed.
    static std::mutex mutex;
    static std::map<std::uint32_t, vantrel::UniqueBrush> brushes;
    const std::lock_guard lock(mutex);
    vantrel::UniqueBrush& brush = brushes[color];
    if (!brush) {
        brush.reset(CreateSolidBrush(color));
    }
    return brush.get();
}

void apply_class_background(HWND window, const ui::graphics::Palette& palette) {
    if (const HBRUSH brush = background_brush(palette.color(ui::graphics::PaletteColor::window))) {
        SetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
    }
}

bool erase_background(HDC dc, const ui::graphics::Palette& palette) {
    const HBRUSH brush = background_brush(palette.color(ui::graphics::PaletteColor::window));
    RECT area{};
    return brush != nullptr && GetClipBox(dc, &area) > NULLREGION && FillRect(dc, &area, brush) != 0;
}

}  // namespace win32_ui::platform
