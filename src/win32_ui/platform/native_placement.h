// What one placement of a hosted child window must do: where the window goes, whether it
// shows, and whether a window region clips it where a pinned view covers it. Decided apart
// from the window calls so that every combination can be checked.
#pragma once

#include <cstdint>
#include <optional>

#include "win32_ui/graphics/gdi_arithmetic.h"

namespace win32_ui::platform {

// The clip the host applied last.
struct NativeClipState {
    bool region_saved = false;  // the child's own region was saved before the first clip
    bool clip_applied = false;
    ui::graphics::PixelRect clip;  // child window coordinates
};

struct NativePlacementInput {
    ui::graphics::PixelRect bounds;               // the view's bounds in parent client pixels
    std::int32_t window_height = 0;               // pixels; the combo box's window is taller than its view
    std::optional<ui::graphics::PixelRect> clip;  // parent client pixels the child may show in
    bool view_visible = true;
    std::optional<ui::graphics::PixelRect> last_rect;  // the window rectangle last placed
    NativeClipState clip_state;
    bool window_visible = false;  // the child's WS_VISIBLE style now
};

struct NativePlacementPlan {
    ui::graphics::PixelRect window;  // parent client pixels
    bool visible = false;
    bool restore_before_move = false;  // give the child its own region back, without a redraw
    bool move = false;                 // SetWindowPos (shown or hidden) is needed
    // Then either a clip in child coordinates to apply, or the child's region to restore
    // (with a redraw); never both.
    std::optional<ui::graphics::PixelRect> apply_clip;
    bool restore_after = false;
};

// Nothing happens (no move, no clip) when the rectangle, the clip and the visibility are
// unchanged. Visibility is tested with the view's own height, not the taller window's.
NativePlacementPlan plan_native_placement(const NativePlacementInput& input) noexcept;

}  // namespace win32_ui::platform
