// The fake view host: invalidation, the layout pass, routing of command, key and pointer
// events, focus, and forgetting departing views.
#include "support/modern/fake_view_host.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "win32_ui/modern/routing_scope.h"

namespace vantrel::testing {

using win32_ui::modern::HitTestResult;
using win32_ui::modern::PointerAction;
using win32_ui::modern::PointerDevice;
using win32_ui::modern::RoutingPhase;
using win32_ui::modern::RoutingScope;

namespace {

// The view and its ancestors, the view first.
std::vector<win32_ui::modern::View*> path_to_root(win32_ui::modern::View* view) {
    std::vector<win32_ui::modern::View*> path;
    for (; view != nullptr; view = view->parent()) {
        path.push_back(view);
    }
    return path;
}

}  // namespace

class FakeViewHost::Routing {
public:
    explicit Routing(FakeViewHost& host) : host_(host) { ++host_.routing_depth_; }
    ~Routing() {
        if (--host_.routing_depth_ == 0) {
            host_.departed_.clear();
        }
    }
    Routing(const Routing&) = delete;
    Routing& operator=(const Routing&) = delete;

private:
    RoutingScope scope_;  // closes after the departed set is cleared: the views go last
    FakeViewHost& host_;
};

FakeViewHost::FakeViewHost() {
    clock_.set_frame_requester([this] { request_frame(); });
}

FakeViewHost::~FakeViewHost() {
    clock_.set_frame_requester({});
    if (root_) {
        root_->attach_host(nullptr);
    }
}

void FakeViewHost::set_root(std::unique_ptr<ViewGroup> root) {
    std::unique_ptr<ViewGroup> old_root = std::move(root_);
    if (old_root) {
        old_root->attach_host(nullptr);
    }
    root_ = std::move(root);
    if (root_) {
        root_->attach_host(this);
    }
    RoutingScope::retire(std::move(old_root));
    invalidate_layout();
    semantics_changed();
}

void FakeViewHost::layout(float width, float height, const win32_ui::layout::LayoutContext& context) {
    layout_dirty_ = false;
    if (!root_) {
        return;
    }
    const float w = std::max(width, 0.0f);
    const float h = std::max(height, 0.0f);
    const win32_ui::ui::graphics::Size desired =
        root_->measure({0, 0, w, std::numeric_limits<float>::infinity()}, context);
    root_->arrange({0, 0, w, std::max(desired.height, h)}, context);
}

void FakeViewHost::dispatch_event(Event& event) {
    const Routing routing(*this);
    if (event.sender == nullptr) {
        return;
    }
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
    if (!event.handled && command_handler_) {
        command_handler_(event);
    }
    for (auto view = path.begin() + 1; view != path.end(); ++view) {
        invoke(*view, RoutingPhase::bubble);
    }
    event.current = nullptr;
}

bool FakeViewHost::dispatch_key(KeyEvent& event) {
    const Routing routing(*this);
    event.target = focused_;
    const std::vector<View*> path = path_to_root(focused_);
    const auto invoke = [&](View* view, RoutingPhase phase) {
        if (!event.handled && !departed(view)) {
            event.current = view;
            view->invoke_key_handlers(event, phase);
        }
    };
    for (auto view = path.rbegin(); view != path.rend(); ++view) {
        invoke(*view, RoutingPhase::tunnel);
    }
    if (!path.empty()) {
        View* const target = path.front();
        invoke(target, RoutingPhase::at_target);
        if (!event.handled && !departed(target)) {
            event.current = target;
            event.handled = target->on_key(event);
        }
    }
    if (!event.handled && host_key_handler_) {
        event.handled = host_key_handler_(event);
    }
    for (std::size_t index = 1; index < path.size(); ++index) {
        invoke(path[index], RoutingPhase::bubble);
    }
    event.current = nullptr;
    return event.handled;
}

bool FakeViewHost::dispatch_pointer(PointerEvent& event) {
    if (!root_) {
        return false;
    }
    const Routing routing(*this);
    event.local_position = event.position;
    const bool hovers = event.device != PointerDevice::touch;
    switch (event.action) {
    case PointerAction::down:
        root_->dispatch_pointer_event(event);
        if (event.handled && event.target != nullptr && !departed(event.target)) {
            press_targets_[event.pointer_id] = event.target;
        }
        break;
    case PointerAction::move:
        if (hovers) {
            update_hover(event);
        }
        if (root_) {
            root_->dispatch_pointer_event(event);
        }
        break;
    case PointerAction::up:
    case PointerAction::cancel:
        root_->dispatch_pointer_event(event);
        press_targets_.erase(event.pointer_id);
        break;
    case PointerAction::wheel: route_wheel(event); break;
    case PointerAction::enter:
        if (hovers) {
            update_hover(event);
        }
        break;
    case PointerAction::leave:
        if (hovers) {
            clear_hover(event);
        }
        break;
    case PointerAction::context: route_context_request(event); break;
    }
    return event.handled;
}

void FakeViewHost::update_hover(const PointerEvent& event) {
    std::vector<View*> new_path;
    if (HitTestResult hit; root_ && root_->hit_test(event.position, hit)) {
        new_path = std::move(hit.path);
    }
    const std::vector<View*> old_path = hover_path(event.pointer_id);
    std::size_t common = 0;
    while (common < old_path.size() && common < new_path.size() && old_path[common] == new_path[common]) {
        ++common;
    }
    for (std::size_t index = old_path.size(); index > common; --index) {
        send_hover_change(old_path[index - 1], event, PointerAction::leave);
    }
    for (std::size_t index = common; index < new_path.size(); ++index) {
        send_hover_change(new_path[index], event, PointerAction::enter);
    }
    // A handler above may have taken views out of the tree.
    std::erase_if(new_path, [this](const View* view) { return departed(view); });
    if (new_path.empty()) {
        hover_paths_.erase(event.pointer_id);
    } else {
        hover_paths_[event.pointer_id] = std::move(new_path);
    }
}

void FakeViewHost::send_hover_change(View* view, const PointerEvent& event, PointerAction action) {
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

void FakeViewHost::clear_hover(const PointerEvent& event) {
    const std::vector<View*> path = hover_path(event.pointer_id);
    hover_paths_.erase(event.pointer_id);
    for (auto view = path.rbegin(); view != path.rend(); ++view) {
        send_hover_change(*view, event, PointerAction::leave);
    }
}

void FakeViewHost::route_wheel(PointerEvent& event) {
    HitTestResult hit;
    if (!root_->hit_test(event.position, hit) || hit.view == nullptr) {
        return;
    }
    event.target = hit.view;
    for (auto view = hit.path.rbegin(); view != hit.path.rend() && !event.handled; ++view) {
        if (!departed(*view)) {
            (*view)->dispatch_pointer_event(event);
        }
    }
}

void FakeViewHost::route_context_request(PointerEvent& event) {
    std::vector<View*> chain;
    if (event.device == PointerDevice::keyboard) {
        event.target = focused_;
        chain = path_to_root(focused_);
    } else if (HitTestResult hit; root_->hit_test(event.position, hit)) {
        chain.assign(hit.path.rbegin(), hit.path.rend());
    }
    for (View* view : chain) {
        if (!departed(view) && view->dispatch_context_request(event)) {
            break;
        }
    }
}

std::vector<FakeViewHost::View*> FakeViewHost::hover_path(std::uint32_t pointer_id) const {
    const auto found = hover_paths_.find(pointer_id);
    return found != hover_paths_.end() ? found->second : std::vector<View*>{};
}

FakeViewHost::View* FakeViewHost::pressed_view(std::uint32_t pointer_id) const {
    const auto found = press_targets_.find(pointer_id);
    return found != press_targets_.end() ? found->second : nullptr;
}

void FakeViewHost::take_frame() {
    dirty_.reset();
    whole_dirty_ = false;
    frame_requested_ = false;
}

void FakeViewHost::mark_whole() noexcept {
    dirty_.reset();
    whole_dirty_ = true;
    request_frame();
}

void FakeViewHost::invalidate_rect(const Rect& rect) {
    calls_.invalidated_rects.push_back(rect);
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
        mark_whole();
        return;
    }
    if (!(rect.width > 0) || !(rect.height > 0) || whole_dirty_) {
        return;
    }
    dirty_ = dirty_ ? win32_ui::modern::united(*dirty_, rect) : rect;
    request_frame();
}

void FakeViewHost::invalidate() {
    ++calls_.invalidate;
    mark_whole();
}

void FakeViewHost::invalidate_layout() {
    ++calls_.invalidate_layout;
    layout_dirty_ = true;
    mark_whole();
}

void FakeViewHost::semantics_changed() {
    ++calls_.semantics_changed;
    ++semantics_generation_;
}

bool FakeViewHost::in_tree(const View* view) const {
    while (view != nullptr && view != root_.get()) {
        view = view->parent();
    }
    return view != nullptr;
}

bool FakeViewHost::request_focus(View* view, FocusOrigin origin) {
    if (view == nullptr || !in_tree(view) || !view->is_focusable()) {
        return false;
    }
    if (view != focused_) {
        View* const previous = focused_;
        focused_ = view;
        if (previous != nullptr) {
            previous->set_focus_visible(false);
        }
        view->set_focus_visible(true);
    }
    focus_visible_ = origin == FocusOrigin::keyboard;
    return true;
}

void FakeViewHost::view_detached(const View& view) {
    for (auto& [id, path] : hover_paths_) {
        std::erase(path, &view);
    }
    std::erase_if(hover_paths_, [](const auto& entry) { return entry.second.empty(); });
    std::erase_if(press_targets_, [&view](const auto& entry) { return entry.second == &view; });
    if (focused_ == &view) {
        focused_ = nullptr;
        focus_visible_ = false;
    }
    if (routing_depth_ > 0) {
        departed_.insert(&view);
    }
}

}  // namespace vantrel::testing
