// The host of one view tree: it owns the root view, turns invalidations into a dirty region
// and layout requests, runs the layout and paint passes, routes command, key and pointer
// events, keeps hover, press and capture per pointer, and owns the tree's focus manager,
// animation clock and semantics snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "win32_ui/animation/animation_clock.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/pointer_routing.h"
#include "win32_ui/modern/view.h"
#include "win32_ui/modern/view_host.h"
#include "win32_ui/platform/dirty_region.h"
#include "win32_ui/platform/focus_manager.h"
#include "win32_ui/platform/frame_scheduler.h"
#include "win32_ui/platform/semantics_snapshot.h"

namespace win32_ui::modern {

class PaintContext;

// What a layout pass gives the window: the viewport and the laid-out content (DIPs). The
// content is as wide as the viewport and at least as high.
struct RootLayout {
    float viewport_width = 0;
    float viewport_height = 0;
    float content_width = 0;
    float content_height = 0;
};

// Every view of the tree calls it through its host pointer. Owned by the window surface, which
// installs its scheduler, adapter and callbacks; both outlive it. Routing may nest (a handler
// raises an event); replacing the root during a routing waits until the outermost returns, and
// views that leave the tree meanwhile are skipped for the rest of it and destroyed after it.
// UI thread only, never locked.
class ViewRoot final : public ViewHost {
public:
    using RootChanged = std::function<void(View* root)>;
    using EventCallback = std::function<void(Event&)>;
    using KeyCallback = std::function<void(KeyEvent&)>;
    using PointerCallback = std::function<void(PointerEvent&)>;
    using SemanticsChanged = std::function<void(std::uint64_t generation)>;
    using ViewDetached = std::function<void(const View& view)>;

    ViewRoot();
    // Releases the captures, clears the focus (with its callback), detaches both trees, then
    // destroys them.
    ~ViewRoot() override;
    ViewRoot(const ViewRoot&) = delete;
    ViewRoot& operator=(const ViewRoot&) = delete;

    // Replaces the tree at once, or after the outermost routing when one runs (a second call
    // before that replaces the first waiting root). Null empties the root.
    void set_root(std::unique_ptr<View> root);
    View* root() const noexcept { return root_.get(); }

    // Measures the root with the available width and an unbounded height, and arranges it at
    // least as high as the viewport.
    RootLayout layout(ui::graphics::Size available, const layout::LayoutContext& context);
    void paint(PaintContext& context);
    bool needs_layout() const noexcept { return needs_layout_; }
    bool needs_paint() const noexcept { return needs_paint_; }
    const DirtyRegion& dirty_region() const noexcept { return dirty_region_; }
    // Grows with every invalidation and layout pass: read before painting and handed to
    // mark_painted, it keeps the invalidations that arrive during the frame.
    std::uint64_t invalidation_serial() const noexcept { return invalidation_serial_; }
    void mark_painted(std::uint64_t serial) noexcept;
    bool tick_animations(ui::animation::TimePoint now);

    // Rebuilt first when the semantics changed since the last call.
    const SemanticsSnapshot& semantics_snapshot();
    std::uint64_t semantics_generation() const noexcept { return semantics_generation_; }
    FocusManager& focus_manager() noexcept { return focus_; }
    const FocusManager& focus_manager() const noexcept { return focus_; }

    // Tunnel from the root to the sender, at the sender, the default action (this call's
    // when given, else the root's; unless the event suppresses it), bubble; then the observer.
    void dispatch_event(Event& event, const EventCallback& action);
    // The key preview, then from the target (the caller puts the focused view there): tunnel,
    // at target, its on_key and the fallback, bubble. Answers whether it was handled.
    bool dispatch_key(KeyEvent& event, const KeyCallback& fallback);
    // Down, move, up and cancel go to the root view (groups keep the pressed child); moves
    // update the hover path; wheel and context requests go from the innermost view outward.
    // Without a root nothing happens, `after` included; otherwise `after` runs last.
    bool dispatch_pointer(PointerEvent& event, const PointerCallback& after);

    // The innermost of the hover path.
    View* hovered_view(std::uint32_t pointer_id) const { return pointers_.hovered_view(pointer_id); }
    // Root first.
    std::vector<View*> hover_path(std::uint32_t pointer_id) const { return pointers_.hover_path(pointer_id); }
    View* pressed_view(std::uint32_t pointer_id) const { return pointers_.pressed_view(pointer_id); }
    bool is_pressed(std::uint32_t pointer_id) const { return pointers_.is_pressed(pointer_id); }
    bool has_captured(std::uint32_t pointer_id) const { return pointers_.has_captured(pointer_id); }
    // Pre-order: a view before its children.
    void for_each_view(const std::function<void(View&)>& visit) const;
    // Forgets every pointer without sending leaves and releases the captures.
    void clear_pointer_state() { pointers_.clear(); }

    // Neither is owned. A new adapter first releases the captures through the old one.
    void set_frame_scheduler(platform::FrameScheduler* scheduler);
    void set_input_adapter(platform::InputAdapter* adapter) { pointers_.set_capture(adapter); }
    void on_root_changed(RootChanged callback) { root_changed_ = std::move(callback); }
    void on_event(EventCallback observer) { event_observer_ = std::move(observer); }
    void on_default_event(EventCallback action) { default_action_ = std::move(action); }
    void on_key_preview(KeyCallback preview) { key_preview_ = std::move(preview); }
    void on_semantics_changed(SemanticsChanged callback) { semantics_changed_ = std::move(callback); }
    // Told of every view that leaves the tree, after the root has forgotten it; compare the
    // address only (the view may be partly destroyed).
    void on_view_detached(ViewDetached callback) { view_detached_ = std::move(callback); }

    // The host interface of the views.
    void invalidate_rect(const ui::graphics::Rect& rect) override;
    void invalidate() override;
    void invalidate_layout() override;
    void semantics_changed() override;
    void dispatch_event(Event& event) override;
    ui::animation::AnimationClock* animation_clock() override { return &clock_; }
    bool request_focus(View* view, FocusOrigin origin) override;
    void view_detached(const View& view) override;

private:
    void replace_root(std::unique_ptr<View> root);
    void finish_dispatch();

    std::unique_ptr<View> root_;
    std::unique_ptr<View> pending_root_;             // attached, waiting for the routing to end
    platform::FrameScheduler* scheduler_ = nullptr;  // not owned
    RootChanged root_changed_;
    EventCallback event_observer_;
    EventCallback default_action_;
    KeyCallback key_preview_;
    SemanticsChanged semantics_changed_;
    ViewDetached view_detached_;

    bool root_pending_ = false;
    bool needs_layout_ = true;
    bool needs_paint_ = true;
    DirtyRegion dirty_region_;
    std::uint64_t invalidation_serial_ = 0;
    SemanticsSnapshot snapshot_;
    std::uint64_t semantics_generation_ = 1;
    bool semantics_dirty_ = true;
    FocusManager focus_;
    ui::animation::AnimationClock clock_;

    DepartedViews departed_;
    PointerRouting pointers_{departed_};  // hover, press and capture; forgets in view_detached
};

}  // namespace win32_ui::modern
