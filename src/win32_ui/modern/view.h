// The base of every element of the retained view tree: identity, the links to its parent and
// host, interaction state with animated progress, opacity and a render transform, painting,
// hit testing, pointer dispatch, routed command and key events, focus and semantics.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32_ui/animation/animation_clock.h"
#include "win32_ui/graphics/drawable_state.h"
#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/graphics/style_scope.h"
#include "win32_ui/layout/layout_node.h"
#include "win32_ui/modern/semantics.h"
#include "win32_ui/modern/view_events.h"
#include "win32_ui/modern/view_host.h"

namespace win32_ui::modern {

class PaintContext;
class ViewGroup;

using ui::graphics::DrawableState;

// What a hit test found: the innermost view hit and the path from the outermost group hit
// down to it. The pointers are not owned.
struct HitTestResult {
    View* view = nullptr;
    std::vector<View*> path;
};

// The smallest rectangle that holds both; an invalidation region grows this way.
ui::graphics::Rect united(const ui::graphics::Rect& a, const ui::graphics::Rect& b) noexcept;

// The overlap of both; no area (a width or height of 0) when they do not overlap.
ui::graphics::Rect intersected(const ui::graphics::Rect& a, const ui::graphics::Rect& b) noexcept;

// The bounding box of the rectangle grown by `margin` on every side and mapped through the
// transform.
ui::graphics::Rect transform_bounds(const ui::graphics::Rect& rect, const ui::graphics::Transform& transform,
                                    float margin) noexcept;

// One element of the tree. Owned by its parent group (a root by its host); the host pointer is
// not owned. Bounds and every coordinate are DIPs in the root's layout space. UI thread only.
class View : public layout::LayoutNode {
public:
    using EventHandler = std::function<void(Event&)>;
    using KeyHandler = std::function<void(KeyEvent&)>;
    using ContextHandler = std::function<bool(PointerEvent&)>;

    View();
    ~View() override;

    // Unique in the process, from 1 in construction order.
    std::uint64_t id() const noexcept { return id_; }
    View* parent() const noexcept { return parent_; }
    ViewHost* host() const noexcept { return host_; }
    // Moves the view and its subtree to `host` (null detaches). The old host hears of every
    // view through view_detached first; the view's animations on the old clock are cancelled,
    // and it stops being hovered or focused there.
    void attach_host(ViewHost* host);
    ui::animation::AnimationClock* animation_clock() const;
    // Visits the direct children in order; a plain view has none.
    virtual void for_each_child(const std::function<void(View&)>& visit) const;

    // Layout: each asks the host for a layout pass and reports a semantics change. A layout
    // pass repaints the views it moves or resizes and those that asked for it, nothing else.
    void set_layout_params(const layout::LayoutParams& params);
    void set_padding(const ui::graphics::Thickness& padding);  // nothing when equal
    void invalidate_layout();

    // Painting (the paint pass of one view and its subtree).
    void paint(PaintContext& context);
    void invalidate();  // repaints the visual bounds
    void set_clip_to_bounds(bool clip);
    bool clips_to_bounds() const noexcept { return clip_to_bounds_; }
    // A transform with a component that is not finite is stored as the identity.
    void set_transform(const ui::graphics::Transform& transform);
    const ui::graphics::Transform& transform() const noexcept { return transform_; }
    // The pivot of the render transform as a fraction of the bounds; (0.5, 0.5) at first.
    void set_transform_origin(ui::graphics::Point origin);
    ui::graphics::Point transform_origin() const noexcept { return transform_origin_; }
    void set_opacity(float opacity);
    float opacity() const noexcept { return opacity_; }

    // State. Each setter does nothing when the value is unchanged.
    View& set_enabled(bool enabled);  // disabling also releases pressed
    bool is_enabled() const noexcept { return enabled_; }
    void set_pressed(bool pressed);
    bool is_pressed() const noexcept { return pressed_; }
    void set_checked(bool checked);
    bool is_checked() const noexcept { return checked_; }
    View& set_selected(bool selected);
    bool is_selected() const noexcept { return selected_; }
    // Called by the host's focus manager on the view that gains and the one that loses focus.
    void set_focus_visible(bool focused);
    bool is_focused() const noexcept { return focused_; }
    View& set_focusable(bool focusable);
    bool focusable_flag() const noexcept { return focusable_; }  // see is_focusable for the full rule
    View& set_clickable(bool clickable);
    bool is_clickable() const noexcept { return clickable_; }
    bool is_hovered() const noexcept { return !hovering_pointers_.empty(); }
    DrawableState drawable_state() const noexcept;
    View& set_interaction_animations(bool animate);
    bool has_interaction_animations() const noexcept { return interaction_animations_; }
    // 0..1 for the hovered, pressed, checked or selected bit; 0 for any other value.
    float interaction_progress(DrawableState bit) const noexcept;

    // Coordinates.
    ui::graphics::Transform transform_to_root() const;  // layout space through every render transform
    // Relative to the top-left corner of the bounds; (+inf, +inf) when the mapping cannot be
    // inverted.
    ui::graphics::Point to_local(ui::graphics::Point root_position) const;
    ui::graphics::Rect bounds_in_root() const;
    // The invalidation rectangle: the bounds with 4 DIPs of slack, united with the visible
    // children unless the view clips to its bounds.
    ui::graphics::Rect visual_bounds_in_root() const;

    virtual bool is_focusable() const;  // enabled, focusable and visible
    // False leaves the view and everything under it out of the Tab order; they may still take
    // the focus by pointer or program (a lazy collection keeps one row of many as its Tab stop).
    virtual bool in_tab_order() const;
    // Whether Tab stops at the view itself when it can take the focus; its descendants are not
    // concerned (a lazy collection whose rows hold its Tab stop).
    virtual bool is_tab_stop() const;
    virtual bool is_hit_testable() const;  // enabled and clickable
    virtual bool hit_test(ui::graphics::Point position, HitTestResult& result);
    virtual CursorKind cursor_at(ui::graphics::Point position) const;
    virtual bool dispatch_pointer_event(PointerEvent& event);
    // Asks every ancestor group not to take the current gesture over.
    virtual void request_disallow_intercept(bool disallow);
    virtual bool on_key(KeyEvent& event);  // the view's own key behaviour; true marks it handled
    // Called by the host's focus manager once the view has taken the focus from another view,
    // with what moved it there. A plain view does nothing.
    virtual void on_focus_taken(FocusOrigin origin);
    // The view that keeps the place of a focus this view holds, for the focus to come back to
    // after a visit elsewhere (the menu bar, a menu, a dialog): the view itself, unless an
    // ancestor keeps it because it may bind this view to other data meanwhile (a lazy
    // collection for its pooled rows); then the outermost such ancestor.
    View* focus_place_keeper();
    // The view a focus coming back to this place lands on, laid out to take it: the view itself.
    // A lazy collection answers its row that now shows what the user chose, else its Tab stop.
    virtual View* focus_return_target();
    // Brings the view into sight where something scrolls it, before a key acts on it (a menu
    // opened by the keyboard at the view). A plain view stands where its parents put it; a
    // pooled row that its collection's changes carried out of view asks the collection to show
    // its item again.
    virtual void bring_into_view();

    // Command events. Handlers accumulate and run in registration order, at the target phase
    // unless registered for another one (a container may watch its descendants' events).
    View& add_event_handler(EventKind kind, EventHandler handler);
    View& add_event_handler(EventKind kind, RoutingPhase phase, EventHandler handler);
    // Sets the sender when none is set and hands the event to the host; nothing without a host.
    void raise_event(Event& event);
    // Runs the handlers of the event's kind and current phase until one marks it handled.
    void invoke_event_handlers(Event& event);

    // Key handlers run in the tunnel phase (root first) unless registered for another phase.
    View& add_key_handler(KeyHandler handler);
    View& add_key_handler(RoutingPhase phase, KeyHandler handler);
    void invoke_key_handlers(KeyEvent& event, RoutingPhase phase);

    View& set_context_handler(ContextHandler handler);
    bool has_context_handler() const noexcept { return static_cast<bool>(context_handler_); }
    bool dispatch_context_request(PointerEvent& event);

    bool request_focus(FocusOrigin origin);  // false without a host

    Semantics semantics() const;
    bool invoke_semantics_action(const SemanticsActionRequest& request);
    void set_accessible_name(std::wstring name);
    // The help text a widget's own help (such as a shortcut) is added to.
    void set_accessible_description(std::wstring description);
    View& set_semantics_included(bool included);
    void notify_semantics_changed();
    void set_tooltip(std::wstring tooltip);
    std::wstring_view tooltip() const noexcept { return tooltip_; }  // empty: none

    // Style overrides: the first one found from this view up through its parents.
    void set_style_scope(std::shared_ptr<const ui::graphics::StyleScope> scope);
    std::optional<ui::graphics::Color> find_color_override(std::uint64_t token) const;
    std::optional<float> find_metric_override(std::uint64_t token) const;

protected:
    // The constraints applied to 0 × 0; a plain view has no content.
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    // Repaints where the view was and where it is now.
    void on_bounds_changed(const ui::graphics::Rect& previous) override;

    virtual void draw_background(PaintContext& context);
    virtual void draw_content(PaintContext& context);
    virtual void draw_children(PaintContext& context);
    virtual void draw_overlay(PaintContext& context);
    // True when painting must not be culled to the bounds (a group whose children may lie
    // outside them).
    virtual bool paints_outside_bounds() const;

    virtual void on_state_changed(DrawableState previous, DrawableState current);
    // The view that keeps the focus place of the view's descendants (see focus_place_keeper);
    // null for a plain view.
    virtual View* focus_place_keeper_of_descendants();
    virtual void describe_semantics(Semantics& semantics) const;
    virtual bool perform_semantics_action(const SemanticsActionRequest& request);
    // A clickable view consumes every action except wheel, enter and leave.
    virtual bool on_pointer(PointerEvent& event);

    // Brings the interaction progress and the host up to date after a state change.
    void update_state(DrawableState previous);

private:
    friend class ViewGroup;

    struct PhasedEventHandler {
        EventKind kind;
        RoutingPhase phase;
        EventHandler handler;
    };
    struct PhasedKeyHandler {
        RoutingPhase phase;
        KeyHandler handler;
    };

    static constexpr std::size_t progress_slots = 4;  // hovered, pressed, checked, selected

    void set_parent(View* parent) noexcept { parent_ = parent; }  // by groups only
    // Asks the host to repaint `area` (root layout space) as far as the clipping ancestors
    // show it.
    void repaint_in_root(ui::graphics::Rect area) const;
    // Sets one state flag and brings the progress and the host up to date; false when unchanged.
    bool change_state_flag(bool& flag, bool value);
    void update_interaction_progress(DrawableState previous, DrawableState current);
    void reset_interaction_progress() noexcept;
    void cancel_interaction_animations();
    bool slot_flag(std::size_t slot) const noexcept;
    ui::graphics::Transform local_transform() const;  // the render transform about the pivot
    template <typename Value>
    std::optional<Value> find_override(std::optional<Value> (ui::graphics::StyleScope::*find)(std::uint64_t) const,
                                       std::uint64_t token) const;

    View* parent_ = nullptr;    // not owned
    ViewHost* host_ = nullptr;  // not owned
    std::uint64_t id_;
    float opacity_ = 1;
    ui::graphics::Transform transform_;
    ui::graphics::Point transform_origin_{0.5f, 0.5f};
    bool clip_to_bounds_ = false;
    bool clickable_ = false;
    bool focusable_ = false;
    bool enabled_ = true;
    bool selected_ = false;
    bool pressed_ = false;
    bool focused_ = false;
    bool checked_ = false;
    bool interaction_animations_ = false;
    std::array<float, progress_slots> progress_{};
    std::array<std::uint64_t, progress_slots> progress_animations_{};  // clock ids; 0: none
    std::shared_ptr<const ui::graphics::StyleScope> style_scope_;
    std::vector<std::uint32_t> hovering_pointers_;  // ids of the pointers over the view
    ContextHandler context_handler_;
    std::vector<PhasedEventHandler> event_handlers_;
    std::vector<PhasedKeyHandler> key_handlers_;
    std::optional<std::wstring> accessible_name_;
    std::wstring accessible_description_;
    std::wstring tooltip_;
    std::optional<bool> semantics_included_;
};

}  // namespace win32_ui::modern
