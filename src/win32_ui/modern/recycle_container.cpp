// The container of pooled item views and the recycling rules the lazy views share.
#include "win32_ui/modern/recycle_container.h"

#include <algorithm>
#include <vector>

namespace win32_ui::modern {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

bool has_busy_subtree(const View& view) {
    bool busy = view.is_pressed() || view.is_focused();
    if (!busy) {
        view.for_each_child([&busy](View& child) { busy = busy || has_busy_subtree(child); });
    }
    return busy;
}

namespace detail {

RecycleContainer::RecycleContainer() {
    set_clip_to_bounds(true);
}

Size RecycleContainer::measure_override(const SizeConstraints& constraints, const layout::LayoutContext&) {
    return constraints.constrain({constraints.max_width, constraints.max_height});
}

void RecycleContainer::arrange_override(const Rect&, const layout::LayoutContext&) {}

void RecycleContainer::for_each_child(const std::function<void(View&)>& visit) const {
    std::vector<View*> ordered;
    ordered.reserve(child_count());
    ViewGroup::for_each_child([&ordered](View& child) { ordered.push_back(&child); });
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const View* a, const View* b) { return a->bounds().y < b->bounds().y; });
    for (View* child : ordered) {
        visit(*child);
    }
}

void RecycleContainer::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::group;
    semantics.included = false;
}

void set_visibility(View& view, layout::Visibility visibility) {
    if (view.layout_params().visibility != visibility) {
        layout::LayoutParams params = view.layout_params();
        params.visibility = visibility;
        view.set_layout_params(params);
    }
}

}  // namespace detail
}  // namespace win32_ui::modern
