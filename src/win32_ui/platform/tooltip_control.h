// The Win32 tooltip control of one surface window, kept in step with the views that carry a
// tooltip text: made when the first tool appears, destroyed when the last one goes.
#pragma once

#include <windows.h>

#include <vector>

#include "base/unique_handle.h"
#include "win32_ui/platform/tooltip_table.h"

namespace win32_ui::platform {

// Owned by the surface; UI thread only. The tools watch the owner's mouse messages themselves
// (TTF_SUBCLASS) and keep the control's default timing.
class TooltipControl {
public:
    ~TooltipControl() { destroy(); }

    // Registers, moves, re-texts and removes tools so that the control shows exactly `wanted`
    // over `owner`; nothing wanted destroys the control. A control that cannot be made leaves
    // the surface without tools until the next update.
    void update(HWND owner, const std::vector<WantedTool>& wanted, int max_tip_width);
    // Removes a view's tool at once (the view left the tree: its address may be reused).
    void forget(HWND owner, const modern::View* view);
    void destroy() noexcept;

    HWND window() const noexcept { return window_.get(); }
    const TooltipTable& table() const noexcept { return table_; }

private:
    bool create(HWND owner, int max_tip_width);
    void send(HWND owner, const ToolChange& change) const;

    vantrel::UniqueWindow window_;
    TooltipTable table_;
};

}  // namespace win32_ui::platform
