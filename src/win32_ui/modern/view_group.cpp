// The view group: children, hit testing, painting and pointer routing with capture and
// interception.
#include "win32_ui/modern/view_group.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/routing_scope.h"

namespace win32_ui::modern {

using ui::graphics::Point;

namespace {

// What a child that loses its gesture receives.
PointerEvent cancel_of(const PointerEvent& event) {
    PointerEvent cancel = event;
    cancel.action = PointerAction::cancel;
    cancel.handled = false;
    cancel.target = nullptr;
    cancel.current = nullptr;
    return cancel;
}

}  // namespace

ViewGroup::~ViewGroup() {
    captures_.clear();
    for (std::unique_ptr<View>& child : children_) {
        child.reset();
    }
}

View* ViewGroup::add_child(std::unique_ptr<View> child) {
    return attach_child(child);
}

View* ViewGroup::attach_child(std::unique_ptr<View>& child) {
    if (!child) {
        throw std::invalid_argument("modern View child must not be null");
    }
    if (child->parent() != nullptr) {
        throw std::invalid_argument("modern View already belongs to a parent");
    }
    children_.reserve(children_.size() + 1);  // the only step that may fail comes first
    child->set_parent(this);
    child->attach_host(host());
    child->set_layout_parent(this);
    View* const added = child.get();
    children_.push_back(std::move(child));
    invalidate_measure();
    if (host() != nullptr) {
        host()->invalidate_layout();
        host()->semantics_changed();
    }
    return added;
}

void ViewGroup::clear_children() {
    captures_.clear();
    disallow_intercept_ = false;
    for (const std::unique_ptr<View>& child : children_) {
        if (child->layout_params().visibility == layout::Visibility::visible) {
            child->invalidate();  // the place it leaves
        }
    }
    std::vector<std::unique_ptr<View>> departing = std::move(children_);
    children_.clear();
    for (const std::unique_ptr<View>& child : departing) {
        child->attach_host(nullptr);
        child->set_parent(nullptr);
        child->set_layout_parent(nullptr);
    }
    for (std::unique_ptr<View>& child : departing) {
        RoutingScope::retire(std::move(child));
    }
    on_children_cleared();
    invalidate_measure();
    if (host() != nullptr) {
        host()->invalidate_layout();
        host()->semantics_changed();
    }
}

View* ViewGroup::child_at(std::size_t index) const noexcept {
    return index < children_.size() ? children_[index].get() : nullptr;
}

void ViewGroup::for_each_child(const std::function<void(View&)>& visit) const {
    for (const std::unique_ptr<View>& child : children_) {
        visit(*child);
    }
}

bool ViewGroup::has_capture(const View* view) const noexcept {
    return std::any_of(captures_.begin(), captures_.end(), [view](const auto& entry) { return entry.second == view; });
}

void ViewGroup::release_capture(std::uint32_t pointer_id) noexcept {
    captures_.erase(pointer_id);
}

void ViewGroup::end_capture(std::uint32_t pointer_id) noexcept {
    captures_.erase(pointer_id);
    if (captures_.empty()) {
        disallow_intercept_ = false;
    }
}

void ViewGroup::request_disallow_intercept(bool disallow) {
    disallow_intercept_ = disallow;
    View::request_disallow_intercept(disallow);
}

bool ViewGroup::hit_test(Point position, HitTestResult& result) {
    if (layout_params().visibility != layout::Visibility::visible) {
        return false;
    }
    const Point local = to_local(position);
    const bool inside = std::isfinite(local.x) && std::isfinite(local.y) && local.x >= 0 && local.x < bounds().width &&
                        local.y >= 0 && local.y < bounds().height;
    if (clips_to_bounds() && !inside) {
        return false;
    }
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
        if ((*child)->hit_test(position, result)) {
            result.path.insert(result.path.begin(), this);
            return true;
        }
    }
    return View::hit_test(position, result);
}

bool ViewGroup::dispatch_pointer_event(PointerEvent& event) {
    // Children that a handler removes stay alive until the routing returns, and so does this
    // group: every step below may run after a handler rebuilt the tree.
    const RoutingScope routing;
    const std::uint32_t id = event.pointer_id;
    const PointerAction action = event.action;
    if (action == PointerAction::down) {
        end_capture(id);
    }
    const auto found = captures_.find(id);
    View* const captured = found != captures_.end() ? found->second : nullptr;

    bool intercepted = false;
    if (!disallow_intercept_ && (action == PointerAction::down || captured != nullptr)) {
        PointerEvent probe = event;
        probe.current = this;
        probe.local_position = to_local(event.position);
        intercepted = intercept_pointer(probe);
    }

    if (intercepted) {
        if (captured != nullptr) {
            PointerEvent cancel = cancel_of(event);
            captured->dispatch_pointer_event(cancel);
            release_capture(id);
        }
        View::dispatch_pointer_event(event);
    } else if (captured != nullptr) {
        if (!captured->dispatch_pointer_event(event)) {
            View::dispatch_pointer_event(event);
        }
    } else if (action != PointerAction::down || !handle_down_in_children(event)) {
        View::dispatch_pointer_event(event);
    }

    if (action == PointerAction::up || action == PointerAction::cancel) {
        end_capture(id);
    }
    return event.handled;
}

bool ViewGroup::handle_down_in_children(PointerEvent& event) {
    // By index, re-checked on every turn: a handler may have cleared the children.
    for (std::size_t index = children_.size(); index > 0 && index <= children_.size(); --index) {
        View* const child = children_[index - 1].get();
        HitTestResult hit;
        if (!child->hit_test(event.position, hit) || !child->dispatch_pointer_event(event)) {
            continue;
        }
        if (child->parent() != this) {
            return true;  // accepted, but a handler took it out of this group meanwhile
        }
        try {
            captures_[event.pointer_id] = child;
        } catch (...) {
            PointerEvent cancel = cancel_of(event);
            child->dispatch_pointer_event(cancel);
            throw;
        }
        return true;
    }
    return false;
}

bool ViewGroup::intercept_pointer(PointerEvent&) {
    return false;
}

void ViewGroup::on_children_cleared() {}

void ViewGroup::draw_children(PaintContext& context) {
    for (const std::unique_ptr<View>& child : children_) {
        child->paint(context);
    }
}

bool ViewGroup::paints_outside_bounds() const {
    return !clips_to_bounds();
}

}  // namespace win32_ui::modern
