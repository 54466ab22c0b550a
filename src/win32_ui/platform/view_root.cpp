// The view root: root replacement, invalidation, the layout pass, routing of command, key and
// pointer events, hover, press and capture, and forgetting departing views.
#include "win32_ui/platform/view_root.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/routing_scope.h"

namespace win32_ui::modern {

using ui::graphics::Rect;

namespace {

// The view and its ancestors, the view first.
std::vector<View*> path_to_root(View* view) {
    std::vector<View*> path;
    for (; view != nullptr; view = view->parent()) {
        path.push_back(view);
    }
    return path;
}

std::vector<View*> hit_path(View& root, ui::graphics::Point position) {
    HitTestResult hit;
    if (!root.hit_test(position, hit) || hit.view == nullptr) {
        return {};
    }
    return std::move(hit.path);
}

float non_negative_extent(float value) noexcept {
    return value > 0 ? value : 0.0f;  // NaN counts as 0
}

}  // namespace

// One routing of the root: counts the nesting and keeps the views that leave the tree alive
// (detached) until the outermost routing has returned.
class ViewRoot::Dispatch {
public:
    explicit Dispatch(ViewRoot& root) noexcept : root_(root) { ++root_.dispatch_depth_; }
    ~Dispatch() {
        if (--root_.dispatch_depth_ == 0) {
            root_.departed_.clear();
        }
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

private:
    RoutingScope scope_;  // closes after the departed set is cleared: the views go last
    ViewRoot& root_;
};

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
    if (dispatch_depth_ > 0) {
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
    semantics_changed();
    invalidate_layout();
    if (root_changed_) {
        root_changed_(root_.get());
    }
}

void ViewRoot::finish_dispatch() {
    if (dispatch_depth_ == 0 && root_pending_) {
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
    needs_paint_ = true;
    dirty_region_.mark_whole();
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
        const Dispatch dispatch(*this);
        const EventCallback default_action = action ? action : default_action_;
        const auto run_default = [&] {
            if (default_action && !event.suppress_default) {
                default_action(event);
            }
        };
        if (event.sender != nullptr) {
            const std::vector<View*> path = path_to_root(event.sender);
            const auto invoke = [&](View* view, RoutingPhase phase) {
                if (!event.handled && !departed(view)) {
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
        const Dispatch dispatch(*this);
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
                if (!event.handled && !departed(view)) {
                    event.current = view;
                    view->invoke_key_handlers(event, phase);
                }
            };
            for (auto view = path.rbegin(); view != path.rend(); ++view) {
                invoke(*view, RoutingPhase::tunnel);
            }
            invoke(target, RoutingPhase::at_target);
            if (!event.handled && !event.stop && !departed(target)) {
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
        const Dispatch dispatch(*this);
        const std::uint32_t id = event.pointer_id;
        const bool hovers = event.device != PointerDevice::touch;
        switch (event.action) {
        case PointerAction::down: route_press(event); break;
        case PointerAction::move:
            if (hovers) {
                update_hover(event, !is_pressed(id));
            }
            if (is_pressed(id)) {
                root_->dispatch_pointer_event(event);
                if (event.handled && event.target != nullptr && !departed(event.target)) {
                    press_targets_[id] = event.target;
                }
            }
            break;
        case PointerAction::up:
        case PointerAction::cancel:
            root_->dispatch_pointer_event(event);
            release_pointer(id);
            break;
        case PointerAction::wheel: route_wheel(event); break;
        case PointerAction::enter:
            if (hovers) {
                update_hover(event, false);
            }
            break;
        case PointerAction::leave:
            if (hovers) {
                clear_hover(event);
            }
            break;
        case PointerAction::context: route_context_request(event); break;
        }
        if (after) {
            after(event);
        }
        handled = event.handled;
    }
    finish_dispatch();
    return handled;
}

void ViewRoot::route_press(PointerEvent& event) {
    root_->dispatch_pointer_event(event);
    if (!event.handled || event.target == nullptr || departed(event.target)) {
        return;
    }
    press_targets_[event.pointer_id] = event.target;
    if (adapter_ != nullptr && adapter_->capture_pointer(event.pointer_id)) {
        captured_.insert(event.pointer_id);
    }
}

void ViewRoot::release_pointer(std::uint32_t pointer_id) {
    press_targets_.erase(pointer_id);
    if (captured_.erase(pointer_id) > 0 && adapter_ != nullptr) {
        adapter_->release_pointer(pointer_id);
    }
}

template <typename Deliver>
void ViewRoot::offer_along(const std::vector<View*>& views, PointerEvent& event, Deliver deliver) {
    for (View* view : views) {
        if (event.handled) {
            return;
        }
        if (!departed(view) && deliver(*view)) {
            return;
        }
    }
}

void ViewRoot::route_wheel(PointerEvent& event) {
    std::vector<View*> path = hit_path(*root_, event.position);
    if (path.empty()) {
        return;
    }
    event.target = path.back();
    std::reverse(path.begin(), path.end());
    offer_along(path, event, [&event](View& view) { return view.dispatch_pointer_event(event); });
}

void ViewRoot::route_context_request(PointerEvent& event) {
    std::vector<View*> chain;
    if (event.device == PointerDevice::keyboard && event.target != nullptr) {
        chain = path_to_root(event.target);
    } else {
        chain = hit_path(*root_, event.position);
        std::reverse(chain.begin(), chain.end());
    }
    offer_along(chain, event, [&event](View& view) { return view.dispatch_context_request(event); });
}

void ViewRoot::update_hover(PointerEvent& event, bool deliver) {
    std::vector<View*> fresh = hit_path(*root_, event.position);
    const std::vector<View*> old = hover_path(event.pointer_id);
    std::size_t common = 0;
    while (common < old.size() && common < fresh.size() && old[common] == fresh[common]) {
        ++common;
    }
    for (std::size_t index = old.size(); index > common; --index) {
        send_hover_change(old[index - 1], event, PointerAction::leave);
    }
    for (std::size_t index = common; index < fresh.size(); ++index) {
        send_hover_change(fresh[index], event, PointerAction::enter);
    }
    // A handler above may have taken views out of the tree, their descendants with them.
    fresh.erase(std::find_if(fresh.begin(), fresh.end(), [this](const View* view) { return departed(view); }),
                fresh.end());
    if (fresh.empty()) {
        hover_paths_.erase(event.pointer_id);
        return;
    }
    View* const innermost = fresh.back();
    hover_paths_[event.pointer_id] = std::move(fresh);
    if (deliver) {
        event.target = innermost;
        innermost->dispatch_pointer_event(event);
    }
}

void ViewRoot::send_hover_change(View* view, const PointerEvent& event, PointerAction action) {
    if (departed(view)) {
        return;
    }
    PointerEvent change = event;
    change.action = action;
    change.target = view;
    change.current = nullptr;
    change.handled = false;
    view->dispatch_pointer_event(change);
}

void ViewRoot::clear_hover(const PointerEvent& event) {
    const std::vector<View*> path = hover_path(event.pointer_id);
    hover_paths_.erase(event.pointer_id);
    for (auto view = path.rbegin(); view != path.rend(); ++view) {
        send_hover_change(*view, event, PointerAction::leave);
    }
}

View* ViewRoot::hovered_view(std::uint32_t pointer_id) const {
    const auto found = hover_paths_.find(pointer_id);
    return found != hover_paths_.end() && !found->second.empty() ? found->second.back() : nullptr;
}

std::vector<View*> ViewRoot::hover_path(std::uint32_t pointer_id) const {
    const auto found = hover_paths_.find(pointer_id);
    return found != hover_paths_.end() ? found->second : std::vector<View*>{};
}

View* ViewRoot::pressed_view(std::uint32_t pointer_id) const {
    const auto found = press_targets_.find(pointer_id);
    return found != press_targets_.end() ? found->second : nullptr;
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

void ViewRoot::clear_pointer_state() {
    std::unordered_set<std::uint32_t> released;
    released.swap(captured_);
    press_targets_.clear();
    hover_paths_.clear();
    if (adapter_ != nullptr) {
        for (const std::uint32_t id : released) {
            adapter_->release_pointer(id);
        }
    }
}

void ViewRoot::set_frame_scheduler(platform::FrameScheduler* scheduler) {
    scheduler_ = scheduler;
    if (scheduler_ != nullptr && clock_.is_animating()) {
        scheduler_->request_frame();
    }
}

void ViewRoot::set_input_adapter(platform::InputAdapter* adapter) {
    if (adapter != adapter_) {
        clear_pointer_state();
        adapter_ = adapter;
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
        scheduler_->invalidate(platform::InvalidationKind::paint);
    }
}

void ViewRoot::invalidate() {
    needs_paint_ = true;
    dirty_region_.mark_whole();
    ++invalidation_serial_;
    if (scheduler_ != nullptr) {
        scheduler_->invalidate(platform::InvalidationKind::paint);
    }
}

void ViewRoot::invalidate_layout() {
    needs_layout_ = true;
    needs_paint_ = true;
    dirty_region_.mark_whole();
    ++invalidation_serial_;
    if (scheduler_ != nullptr) {
        scheduler_->invalidate(platform::InvalidationKind::layout);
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
    case FocusOrigin::native_control: break;
    default: origin = FocusOrigin::programmatic; break;
    }
    return focus_.set_focus(view, origin);
}

void ViewRoot::view_detached(const View& view) {
    for (auto entry = hover_paths_.begin(); entry != hover_paths_.end();) {
        std::vector<View*>& path = entry->second;
        // Its descendants leave with it: the path ends where it stood.
        path.erase(std::find(path.begin(), path.end(), &view), path.end());
        entry = path.empty() ? hover_paths_.erase(entry) : std::next(entry);
    }
    std::vector<std::uint32_t> released;
    for (auto entry = press_targets_.begin(); entry != press_targets_.end();) {
        if (entry->second == &view) {
            released.push_back(entry->first);
            entry = press_targets_.erase(entry);
        } else {
            ++entry;
        }
    }
    focus_.forget(view);
    // The snapshot may hold the view: the next read rebuilds it. The change that detached the
    // view reports itself; a notification from here could reach a tree in mid-change.
    semantics_dirty_ = true;
    ++semantics_generation_;
    if (dispatch_depth_ > 0) {
        departed_.insert(&view);
    }
    if (view_detached_) {
        view_detached_(view);
    }
    // Last: the adapter calls into the window, which may send messages back to us.
    for (const std::uint32_t id : released) {
        if (captured_.erase(id) > 0 && adapter_ != nullptr) {
            adapter_->release_pointer(id);
        }
    }
}

}  // namespace win32_ui::modern
