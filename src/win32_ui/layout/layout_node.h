// The layout node every view derives from: a two-pass measure and arrange protocol in DIPs,
// with margins, padding, size limits, alignment, visibility, right-to-left mirroring and a
// measure cache that a change invalidates up the chain of layout parents.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/layout/layout_context.h"

namespace win32_ui::layout {

enum class Alignment : std::uint32_t {
    stretch = 0,
    start = 1,
    center = 2,
    end = 3,
};

enum class Visibility : std::uint32_t {
    visible = 0,
    hidden = 1,     // laid out normally, but not painted, hit or focused
    collapsed = 2,  // takes no space
};

// A node's own parameters. Sizes are DIPs; a finite negative value counts as 0.
struct LayoutParams {
    ui::graphics::Thickness margin;
    ui::graphics::Thickness padding;
    std::optional<float> fixed_width;
    std::optional<float> fixed_height;
    float min_width = 0;
    float min_height = 0;
    float max_width = std::numeric_limits<float>::infinity();
    float max_height = std::numeric_limits<float>::infinity();
    Alignment horizontal_alignment = Alignment::stretch;
    Alignment vertical_alignment = Alignment::stretch;
    Visibility visibility = Visibility::visible;
};

// Base of every view. The parent measures each child under constraints, then arranges it
// into a slot; the node applies its parameters around the two hooks a concrete view
// implements. Owned by its parent group (the layout parent pointer is not owning).
// UI thread only.
class LayoutNode {
public:
    LayoutNode() = default;
    LayoutNode(const LayoutNode&) = delete;
    LayoutNode& operator=(const LayoutNode&) = delete;
    virtual ~LayoutNode() = default;

    // The desired size, margins included; taken from the cache when neither the
    // constraints nor the context changed since the last measure.
    ui::graphics::Size measure(const ui::graphics::SizeConstraints& constraints, const LayoutContext& context);
    // Places the node inside `slot` (root coordinates) and arranges its content. Never cached.
    void arrange(const ui::graphics::Rect& slot, const LayoutContext& context);

    const ui::graphics::Rect& bounds() const noexcept { return bounds_; }  // margins removed
    const ui::graphics::Rect& content_bounds() const noexcept { return content_bounds_; }
    const ui::graphics::Size& desired_size() const noexcept { return desired_size_; }
    bool is_measure_valid() const noexcept { return measure_valid_; }
    FlowDirection flow_direction() const noexcept { return flow_direction_; }  // of the last pass
    const LayoutParams& layout_params() const noexcept { return params_; }
    const ui::graphics::Thickness& padding() const noexcept { return params_.padding; }

    // Replaces every parameter; a valid measure becomes invalid along with the parents'.
    void set_layout_params(const LayoutParams& params);
    // Called by groups only, when they attach (parent) or detach (null) this node.
    void set_layout_parent(LayoutNode* parent) noexcept { layout_parent_ = parent; }
    LayoutNode* layout_parent() const noexcept { return layout_parent_; }
    // Clears the valid flag of this node and its layout parents, up to the first that is
    // already clear: that one's own parents were cleared when it was.
    void invalidate_measure() noexcept;

protected:
    // The content size under `constraints`, which already exclude margin and padding.
    virtual ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                                const LayoutContext& context) = 0;
    // Places the content (typically the children) inside `content`, in root coordinates.
    virtual void arrange_override(const ui::graphics::Rect& content, const LayoutContext& context) = 0;
    // Called at the end of an arrange that moved or resized the node, with the bounds it had
    // before; a plain node does nothing.
    virtual void on_bounds_changed(const ui::graphics::Rect& previous);

private:
    // What a cached measure depends on besides the constraints.
    struct ContextKey {
        std::uint32_t dpi = 0;
        const ui::graphics::Palette* palette = nullptr;
        TextMeasurer* text_measurer = nullptr;
        std::uint64_t localization_revision = 0;
        FlowDirection flow_direction = FlowDirection::left_to_right;

        static ContextKey of(const LayoutContext& context) noexcept;
        friend bool operator==(const ContextKey&, const ContextKey&) = default;
    };

    // Sets the bounds within `slot` and arranges the content.
    void place(const ui::graphics::Rect& slot, const LayoutContext& context);
    // The constraints the content may use, from the normalised ones the parent gave.
    ui::graphics::SizeConstraints available_constraints(const ui::graphics::SizeConstraints& given) const noexcept;

    LayoutNode* layout_parent_ = nullptr;  // not owned
    LayoutParams params_;
    ui::graphics::Size desired_size_;   // margins included
    ui::graphics::Size measured_size_;  // inside the margins
    ui::graphics::Rect bounds_;
    ui::graphics::Rect content_bounds_;  // bounds minus padding
    ui::graphics::SizeConstraints cached_constraints_{0, 0, std::numeric_limits<float>::infinity(),
                                                      std::numeric_limits<float>::infinity()};
    ContextKey cached_context_;
    FlowDirection flow_direction_ = FlowDirection::left_to_right;
    bool measure_valid_ = false;
};

}  // namespace win32_ui::layout
