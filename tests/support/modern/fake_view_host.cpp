// The fake view host: invalidation, the layout pass, routing of command, key and pointer
// events, focus, and forgetting departing views.
#include "support/modern/fake_view_host.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "win32_ui/modern/routing_scope.h"

namespace vantrel::testing {

using win32_ui::modern::DepartedViews;
using win32_ui::modern::path_to_root;
using win32_ui::modern::PointerAction;
using win32_ui::modern::PointerDevice;
using win32_ui::modern::RoutingPhase;
using win32_ui::modern::RoutingScope;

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
    mark_whole();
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
    const DepartedViews::Routing routing(departed_);
    if (event.sender == nullptr) {
        return;
    }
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
    if (!event.handled && command_handler_) {
        command_handler_(event);
    }
    for (auto view = path.begin() + 1; view != path.end(); ++view) {
        invoke(*view, RoutingPhase::bubble);
    }
    event.current = nullptr;
}

bool FakeViewHost::dispatch_key(KeyEvent& event) {
    const DepartedViews::Routing routing(departed_);
    event.target = focused_;
    const std::vector<View*> path = path_to_root(focused_);
    const auto invoke = [&](View* view, RoutingPhase phase) {
        if (!event.handled && !departed_.contains(view)) {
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
        if (!event.handled && !departed_.contains(target)) {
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
    const DepartedViews::Routing routing(departed_);
    event.local_position = event.position;
    if (event.action == PointerAction::context && event.device == PointerDevice::keyboard) {
        event.target = focused_;  // as the window does
    }
    pointers_.route(*root_, event);
    return event.handled;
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
    request_frame();  // the pass repaints what it moves, the views that asked for it repaint themselves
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
        focus_visible_ = shows_focus_ring(origin);
        view->on_focus_taken(origin);  // as the real host's focus manager tells it
        return true;
    }
    focus_visible_ = shows_focus_ring(origin);
    return true;
}

void FakeViewHost::view_detached(const View& view) {
    pointers_.release_captures(pointers_.forget(view));
    if (focused_ == &view) {
        focused_ = nullptr;
        focus_visible_ = false;
    }
    departed_.note(view);
}

}  // namespace vantrel::testing
