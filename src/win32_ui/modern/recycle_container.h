// What the lazy views share about their pools of recycled item views: the group that owns
// them, when a pooled view may be handed to another item, and how it leaves and rejoins the
// layout.
#pragma once

#include "win32_ui/layout/layout_node.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {

// True when the view is pressed or shows a focus indicator, or when any of its descendants
// does: it is in the middle of an interaction and must keep showing its item.
bool has_busy_subtree(const View& view);

namespace detail {

// Owns the pooled item views of one lazy view, which arranges them itself; clips to its
// bounds and stays out of the accessibility tree, so the items appear as children of the
// lazy view. The lazy list's container; the lazy tree's is TreeRecycleContainer. Owned by the
// lazy view; UI thread only.
class RecycleContainer : public ViewGroup {
public:
    RecycleContainer();

    // Top to bottom as they are laid out, not in the pool's order, so that a screen reader
    // walks the rows in the order they show.
    void for_each_child(const std::function<void(View&)>& visit) const override;

protected:
    // Its views may show other items by the time the focus comes back: the lazy view keeps
    // the place of a focus in them, by what it shows.
    View* focus_place_keeper_of_descendants() override { return parent(); }
    // The constraints' maximum size.
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    void describe_semantics(Semantics& semantics) const override;
};

// Owns the item wrappers of one lazy tree view; it keeps them as the list's container keeps
// its rows.
class TreeRecycleContainer final : public RecycleContainer {};

// Sets the visibility of a pooled view; nothing when it already has it, so that a pass over
// the pool costs no layout invalidation.
void set_visibility(View& view, layout::Visibility visibility);

}  // namespace detail
}  // namespace win32_ui::modern
