// Native child placement decisions.
#include "win32_ui/platform/native_placement.h"

#include <algorithm>

namespace win32_ui::platform {

using ui::graphics::PixelRect;

NativePlacementPlan plan_native_placement(const NativePlacementInput& input) noexcept {
    NativePlacementPlan plan;
    const std::int32_t width = std::max(0, input.bounds.right - input.bounds.left);
    const std::int32_t height = std::max(0, input.window_height);
    plan.window = {input.bounds.left, input.bounds.top, input.bounds.left + width, input.bounds.top + height};
    plan.visible = input.view_visible && (!input.clip || !ui::graphics::intersect(input.bounds, *input.clip).empty());
    const bool moved = !(input.last_rect && *input.last_rect == plan.window);

    std::optional<PixelRect> needed_clip;
    if (plan.visible && input.clip) {
        const PixelRect shown = ui::graphics::intersect(plan.window, *input.clip);
        if (!shown.empty()) {
            const PixelRect local{shown.left - plan.window.left, shown.top - plan.window.top,
                                  shown.right - plan.window.left, shown.bottom - plan.window.top};
            if (local.left > 0 || local.top > 0 || local.right < width || local.bottom < height) {
                needed_clip = local;
            }
        }
    }
    const NativeClipState& state = input.clip_state;
    const bool clip_current = needed_clip && state.clip_applied && state.region_saved && state.clip == *needed_clip;
    const bool apply = needed_clip && !clip_current;
    const bool remove = !needed_clip && state.region_saved;

    if (moved) {
        plan.restore_before_move = state.region_saved;
    } else if (!apply && !remove && input.window_visible == plan.visible) {
        return plan;
    }
    plan.move = true;
    if (needed_clip && (apply || plan.restore_before_move)) {
        plan.apply_clip = needed_clip;
    }
    plan.restore_after = remove && !plan.restore_before_move;
    return plan;
}

}  // namespace win32_ui::platform
