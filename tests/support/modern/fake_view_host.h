// A view host for tests that behaves as the window's view root does: it collects
// invalidations, runs the layout pass, routes command, key and pointer events, keeps the
// focus, and forgets views that leave its tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "win32_ui/animation/animation_clock.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/layout/layout_context.h"
#include "win32_ui/modern/pointer_routing.h"
#include "win32_ui/modern/view_group.h"
#include "win32_ui/modern/view_host.h"

namespace vantrel::testing {

// Owns its tree and an animation clock that tests tick with chosen instants. Single thread.
class FakeViewHost final : public win32_ui::modern::ViewHost {
public:
    using Event = win32_ui::modern::Event;
    using FocusOrigin = win32_ui::modern::FocusOrigin;
    using KeyEvent = win32_ui::modern::KeyEvent;
    using PointerEvent = win32_ui::modern::PointerEvent;
    using Rect = win32_ui::ui::graphics::Rect;
    using View = win32_ui::modern::View;
    using ViewGroup = win32_ui::modern::ViewGroup;

    FakeViewHost();
    ~FakeViewHost() override;  // detaches the tree before destroying it

    // Replaces the tree; the old one is detached (each of its views reported) and destroyed.
    void set_root(std::unique_ptr<ViewGroup> root);
    ViewGroup* root() const noexcept { return root_.get(); }

    // The layout pass: measure with {0, 0, W, +inf}, arrange into {0, 0, W, max(desired, H)}.
    void layout(float width, float height, const win32_ui::layout::LayoutContext& context = {});

    // Routing. Key events and keyboard context requests start at the focused view; pointer
    // events follow the view root's rules for hover, press, wheel and context requests (one
    // PointerRouting serves both). Both answer whether the event was handled.
    bool dispatch_key(KeyEvent& event);
    bool dispatch_pointer(PointerEvent& event);
    // Runs after the target phase of a command event that is still unhandled.
    void on_command(std::function<void(Event&)> handler) { command_handler_ = std::move(handler); }
    // The host's own keys, after the focused view's on_key left the event unhandled.
    void on_host_key(std::function<bool(KeyEvent&)> handler) { host_key_handler_ = std::move(handler); }

    // What the host holds about the pointers and the focus.
    // Root first.
    std::vector<View*> hover_path(std::uint32_t pointer_id) const { return pointers_.hover_path(pointer_id); }
    View* pressed_view(std::uint32_t pointer_id) const { return pointers_.pressed_view(pointer_id); }
    View* focused_view() const noexcept { return focused_; }
    bool focus_visible() const noexcept { return focus_visible_; }

    // How often each notification of the host interface was called, and the rectangles given.
    struct Calls {
        std::vector<Rect> invalidated_rects;
        int invalidate = 0;
        int invalidate_layout = 0;
        int semantics_changed = 0;

        int total() const noexcept {
            return static_cast<int>(invalidated_rects.size()) + invalidate + invalidate_layout + semantics_changed;
        }
    };
    const Calls& calls() const noexcept { return calls_; }
    void clear_calls() { calls_ = {}; }

    // What the next frame repaints: empty with whole_dirty() when everything.
    std::optional<Rect> dirty_rect() const noexcept { return dirty_; }
    bool whole_dirty() const noexcept { return whole_dirty_; }
    bool layout_dirty() const noexcept { return layout_dirty_; }
    bool frame_requested() const noexcept { return frame_requested_; }
    std::uint64_t semantics_generation() const noexcept { return semantics_generation_; }
    // Clears the dirty state and the frame request, as painting a frame does.
    void take_frame();

    win32_ui::ui::animation::AnimationClock& clock() noexcept { return clock_; }

    // The host interface.
    void invalidate_rect(const Rect& rect) override;
    void invalidate() override;
    void invalidate_layout() override;
    void semantics_changed() override;
    void dispatch_event(Event& event) override;
    win32_ui::ui::animation::AnimationClock* animation_clock() override { return &clock_; }
    bool request_focus(View* view, FocusOrigin origin) override;
    void view_detached(const View& view) override;

private:
    // Counts nested routings; the views reported meanwhile are skipped until the outermost one
    // returns (they stay alive until then through the routing scope it opens).

    bool in_tree(const View* view) const;
    void request_frame() noexcept { frame_requested_ = true; }
    void mark_whole() noexcept;

    std::unique_ptr<ViewGroup> root_;
    win32_ui::ui::animation::AnimationClock clock_;
    std::function<void(Event&)> command_handler_;
    std::function<bool(KeyEvent&)> host_key_handler_;

    // Views are not owned by these; view_detached removes every entry of a departing view.
    View* focused_ = nullptr;
    bool focus_visible_ = false;
    win32_ui::modern::DepartedViews departed_;
    win32_ui::modern::PointerRouting pointers_{departed_};  // hover and press; no capture

    std::optional<Rect> dirty_;
    bool whole_dirty_ = true;
    bool layout_dirty_ = true;
    bool frame_requested_ = false;
    std::uint64_t semantics_generation_ = 1;
    Calls calls_;
};

}  // namespace vantrel::testing
