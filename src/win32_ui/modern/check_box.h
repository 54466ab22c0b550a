// The check box: a toggle with a 20-DIP box, a check mark and a label.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win32_ui/modern/interactive.h"

namespace win32_ui::modern {

// Its checked state is the view's checked flag. Owned by its parent group; UI thread only.
class CheckBox : public Interactive {
public:
    CheckBox(std::uint32_t command_id, std::wstring text, bool checked);

    // Called with the new state after every toggle; handlers accumulate.
    CheckBox& on_checked_changed(std::function<void(bool checked)> handler);

protected:
    // The box and the label's estimate beside it, at least as high as the hint (32 DIPs).
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;
};

}  // namespace win32_ui::modern
