// The row of a lazy tree: the pooled wrapper around the content view the adapter made, with
// the indentation, the plus or minus expander and the focus ring, which expands and collapses
// its node by pointer, keys and accessibility; and the dashed line the tree's guides are drawn
// with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern::detail {

// Flips the expansion of the node it is given.
using TreeToggle = std::function<void(std::uint64_t node)>;

// Created and owned by a lazy tree view (through its recycle container), bound and rebound to
// nodes by it; its content is its only child and stays for its lifetime. A leaf of a plain
// tree is not hit-testable itself, so presses reach its content. It takes the focus for its
// row, and a context request from the keyboard reaches its content. UI thread only.
class TreeItemView final : public ViewGroup {
public:
    static constexpr float min_height = 24;      // DIPs
    static constexpr float content_gap = 8;      // DIPs between the expander's centre column and the content
    static constexpr float press_reach = 0.45f;  // of the indent: how far from the expander's centre a press counts

    explicit TreeItemView(std::unique_ptr<View> content);

    // Stores everything; a change of anything but the toggle also lays the item out again,
    // repaints it and reports a semantics change.
    void bind(std::uint64_t node, std::uint64_t depth, float indent, bool indent_content, bool has_children,
              bool expanded, layout::FlowDirection direction, TreeToggle toggle);
    // Shows the node's new expansion before the tree's next pass binds the item again.
    void show_expanded(bool expanded);

    View* content() const noexcept { return child_at(0); }
    std::uint64_t node() const noexcept { return node_; }
    std::uint64_t depth() const noexcept { return depth_; }
    bool has_children() const noexcept { return has_children_; }
    bool is_expanded() const noexcept { return expanded_; }
    // DIPs from the item's leading edge to the centre of its expander.
    float expander_centre() const noexcept;
    // DIPs the content starts after the leading edge when the item is `width` DIPs wide.
    float indentation(float width) const noexcept;

    bool is_hit_testable() const override;
    // One item of a lazy tree is its Tab stop (see LazyViewport::tab_stop_item).
    bool in_tab_order() const override;
    // With children: the expanding arrow key on a collapsed node, the collapsing one on an
    // expanded node, Enter and Space flip the node (Enter and Space not again while held).
    // Left and Right without modifiers are handled either way, so the focus stays.
    bool on_key(KeyEvent& event) override;
    // Its tree brings it into view and, unless the program only gave the focus back, makes
    // its node the keyboard's.
    void on_focus_taken(FocusOrigin origin) override;

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    void draw_overlay(PaintContext& context) override;
    // Named by its content; a content that is itself a node of the accessibility tree, or has no
    // parts, is hidden behind the item, while the parts of one that is not (a tree table's
    // cells) are exposed.
    void describe_semantics(Semantics& semantics) const override;
    bool perform_semantics_action(const SemanticsActionRequest& request) override;
    // With children: a press near the expander is held, and its release near it flips the node.
    bool on_pointer(PointerEvent& event) override;

private:
    bool is_mirrored() const noexcept { return direction_ == layout::FlowDirection::right_to_left; }
    bool near_expander(float local_x) const noexcept;
    bool flip();  // false without a toggle

    std::uint64_t node_ = 0;
    std::uint64_t depth_ = 0;
    float indent_ = 20;  // DIPs per level
    bool indent_content_ = true;
    bool has_children_ = false;
    bool expanded_ = false;
    layout::FlowDirection direction_ = layout::FlowDirection::left_to_right;
    std::uint32_t pressed_pointer_ = 0;
    bool expander_pressed_ = false;
    TreeToggle toggle_;
};

// Dashes of `dash` every `period` along the segment from `from` to `to` (canvas units), the
// pattern shifted back by `phase`, so that segments drawn with phases equal to their distance
// from one origin continue one pattern. Nothing when the segment is empty or the dash does not
// leave a gap; pieces shorter than a quarter unit are left out.
void draw_dashed_line(ui::graphics::Canvas& canvas, ui::graphics::Point from, ui::graphics::Point to,
                      ui::graphics::Color color, float dash, float period, float phase);

}  // namespace win32_ui::modern::detail
