// The group that wraps exactly one content view and gives it all of its room.
#pragma once

#include <memory>

#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {

// The content is the first child; further children added through add_child are neither
// measured nor arranged. UI thread only.
class CompoundView : public ViewGroup {
public:
    explicit CompoundView(std::unique_ptr<View> content = nullptr);  // null leaves it empty

    // Removes the current content (see clear_children), then adds the new one when not null.
    void set_content(std::unique_ptr<View> content);
    View* content() const noexcept { return child_at(0); }

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
};

// A compound view that composite widgets derive from; it adds nothing.
class CompositeView : public CompoundView {
public:
    using CompoundView::CompoundView;
};

}  // namespace win32_ui::modern
