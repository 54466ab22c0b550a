// The view root: root replacement, invalidation, the layout pass, routing of command, key and
// pointer events (the pointer rules are PointerRouting's), and forgetting departing views.
#include "win32_ui/platform/view_root.h"

#include <cmath>
#include <limits>
#include <utility>

#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/routing_scope.h"

namespace win32_ui::modern {

using ui::graphics::Rect;

namespace {

float non_negative_extent(float value) noexcept {
    return value > 0 ? value : 0.0f;  // NaN counts as 0
}

}  // namespace

ViewRoot::ViewRoot() {
    clock_.set_frame_requester([this] {
        if (scheduler_ != nullptr) {
            scheduler_->request_frame();
        }
    });
}

ViewRoot::~ViewRoot() {
    clock_.set_frame_requester({});
    clear_pointer_state();
    focus_.set_root(nullptr);
    for (std::unique_ptr<View>* tree : {&root_, &pending_root_}) {
        if (*tree) {
            (*tree)->attach_host(nullptr);
        }
    }
    RoutingScope::retire(std::move(pending_root_));
    RoutingScope::retire(std::move(root_));
}

void ViewRoot::set_root(std::unique_ptr<View> root) {
    if (root) {
        root->attach_host(this);
    }
    if (departed_.routing()) {
        if (pending_root_) {
            pending_root_->attach_host(nullptr);
        }
        RoutingScope::retire(std::exchange(pending_root_, std::move(root)));
        root_pending_ = true;
        return;
    }
    replace_root(std::move(root));
}

void ViewRoot::replace_root(std::unique_ptr<View> root) {
    clear_pointer_state();
    focus_.set_root(nullptr);
    std::unique_ptr<View> old = std::exchange(root_, std::move(root));
    if (old) {
        old->attach_host(nullptr);
    }
    RoutingScope::retire(std::move(old));
    if (root_) {
        root_->attach_host(this);
    }
    focus_.set_root(root_.get());
    needs_layout_ = true;
    needs_paint_ = true;
    dirty_region_.mark_whole();  // nothing of the old tree may stay on the screen
    semantics_changed();
    invalidate_layout();
    if (root_changed_) {
        root_changed_(root_.get());
    }
}

void ViewRoot::finish_dispatch() {
    if (!departed_.routing() && root_pending_) {
        root_pending_ = false;
        replace_root(std::move(pending_root_));
    }
}

RootLayout ViewRoot::layout(ui::graphics::Size available, const layout::LayoutContext& context) {
    const float width = non_negative_extent(available.width);
    const float height = non_negative_extent(available.height);
    if (!root_) {
        needs_layout_ = false;
        return {width, height, 0, 0};
    }
    const ui::graphics::Size measured = root_->measure({0, 0, width, std::numeric_limits<float>::infinity()}, context);
    const float content_height = measured.height > height ? measured.height : height;
    root_->arrange({0, 0, width, content_height}, context);
    focus_.validate();
    needs_layout_ = false;
    semantics_changed();
    // What the pass moved or resized, and the views that asked for it, are in the dirty region.
    ++invalidation_serial_;
    return {width, height, width, content_height};
}

void ViewRoot::paint(PaintContext& context) {
    if (root_) {
        root_->paint(context);
    }
}

void ViewRoot::mark_painted(std::uint64_t serial) noexcept {
    if (serial == invalidation_serial_) {
        needs_paint_ = false;
        dirty_region_.clear();
    }
}

bool ViewRoot::tick_animations(ui::animation::TimePoint now) {
    return clock_.tick(now);
}

const SemanticsSnapshot& ViewRoot::semantics_snapshot() {
    if (semantics_dirty_) {
        snapshot_.rebuild(root_.get(), semantics_generation_);
        semantics_dirty_ = false;
    }
    return snapshot_;
}

void ViewRoot::dispatch_event(Event& event, const EventCallback& action) {
    {
        const DepartedViews::Routing routing(departed_);
        const EventCallback default_action = action ? action : default_action_;
        const auto run_default = [&] {
            if (default_action && !event.suppress_default) {
                default_action(event);
            }
        };
        if (event.sender != nullptr) {
            const std::vector<View*> path = path_to_root(event.sender);
            const auto invoke = [&](View* view, RoutingPhase phase) {
                if (!event.handled && !departed_.contains(view)) {
                    event.phase = phase;
                    event.current = view;
                    view->invoke_event_handlers(event);
                }
            };
            for (auto view = path.rbegin(); view != path.rend(); ++view) {
                invoke(*view, RoutingPhase::tunnel);
            }
            invoke(path.front(), RoutingPhase::at_target);
            run_default();
            for (std::size_t index = 1; index < path.size(); ++index) {
                invoke(path[index], RoutingPhase::bubble);
            }
            event.current = nullptr;
        } else {
            run_default();
        }
        if (event_observer_) {
            const EventCallback observer = event_observer_;
            observer(event);
        }
    }
    finish_dispatch();
}

bool ViewRoot::dispatch_key(KeyEvent& event, const KeyCallback& fallback) {
    bool handled = false;
    {
        const DepartedViews::Routing routing(departed_);
        if (key_preview_) {
            const KeyCallback preview = key_preview_;
            preview(event);
        }
        const auto run_fallback = [&] {
            if (!event.handled && !event.stop && fallback) {
                fallback(event);
            }
        };
        View* const target = event.target;
        if (target == nullptr) {
            run_fallback();
        } else if (!event.handled) {
            const std::vector<View*> path = path_to_root(target);
            const auto invoke = [&](View* view, RoutingPhase phase) {
                if (!event.handled && !departed_.contains(view)) {
                    event.current = view;
                    view->invoke_key_handlers(event, phase);
                }
            };
            for (auto view = path.rbegin(); view != path.rend(); ++view) {
                invoke(*view, RoutingPhase::tunnel);
            }
            invoke(target, RoutingPhase::at_target);
            if (!event.handled && !event.stop && !departed_.contains(target)) {
                event.current = target;
                if (target->on_key(event)) {
                    event.handled = true;
                }
            }
            run_fallback();
            for (std::size_t index = 1; index < path.size(); ++index) {
                invoke(path[index], RoutingPhase::bubble);
            }
            event.current = nullptr;
        }
        handled = event.handled;
    }
    finish_dispatch();
    return handled;
}

bool ViewRoot::dispatch_pointer(PointerEvent& event, const PointerCallback& after) {
    if (!root_) {
        return false;
    }
    bool handled = false;
    {
        const DepartedViews::Routing routing(departed_);
        pointers_.route(*root_, event);
        if (after) {
            after(event);
        }
        handled = event.handled;
    }
    finish_dispatch();
    return handled;
}

void ViewRoot::for_each_view(const std::function<void(View&)>& visit) const {
    if (!root_ || !visit) {
        return;
    }
    const std::function<void(View&)> walk = [&](View& view) {
        visit(view);
        view.for_each_child(walk);
    };
    walk(*root_);
}

void ViewRoot::set_frame_scheduler(platform::FrameScheduler* scheduler) {
    scheduler_ = scheduler;
    if (scheduler_ != nullptr && clock_.is_animating()) {
        scheduler_->request_frame();
    }
}

void ViewRoot::invalidate_rect(const Rect& rect) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
        invalidate();
        return;
    }
    if (rect.width <= 0 || rect.height <= 0) {
        return;
    }
    needs_paint_ = true;
    dirty_region_.add(rect);
    ++invalidation_serial_;
    if (scheduler_ != nullptr) {
        scheduler_->invalidate(platform::InvalidationKind::paint, rect);
    }
}

void ViewRoot::invalidate() {
    needs_paint_ = true;
    dirty_region_.mark_whole();
    ++invalidation_serial_;
    if (scheduler_ != nullptr) {
        scheduler_->invalidate(platform::InvalidationKind::paint, std::nullopt);
    }
}

void ViewRoot::invalidate_layout() {
    needs_layout_ = true;
    needs_paint_ = true;
    ++invalidation_serial_;
    if (scheduler_ != nullptr) {
        scheduler_->invalidate(platform::InvalidationKind::layout, std::nullopt);
    }
}

void ViewRoot::semantics_changed() {
    semantics_dirty_ = true;
    ++semantics_generation_;
    if (semantics_changed_) {
        semantics_changed_(semantics_generation_);
    }
}

void ViewRoot::dispatch_event(Event& event) {
    dispatch_event(event, {});
}

bool ViewRoot::request_focus(View* view, FocusOrigin origin) {
    switch (origin) {
    case FocusOrigin::pointer:
    case FocusOrigin::keyboard:
    case FocusOrigin::native_control:
    case FocusOrigin::returned: break;
    default: origin = FocusOrigin::programmatic; break;
    }
    return focus_.set_focus(view, origin);
}

void ViewRoot::view_detached(const View& view) {
    const std::vector<std::uint32_t> released = pointers_.forget(view);
    focus_.forget(view);
    // The snapshot may hold the view: the next read rebuilds it. The change that detached the
    // view reports itself; a notification from here could reach a tree in mid-change.
    semantics_dirty_ = true;
    ++semantics_generation_;
    departed_.note(view);
    if (view_detached_) {
        view_detached_(view);
    }
    // Last: the adapter calls into the window, which may send messages back to us.
    pointers_.release_captures(released);
}

}  // namespace win32_ui::modern
