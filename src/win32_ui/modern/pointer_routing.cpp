// Pointer routing: press and capture, hover paths with enter and leave, wheel and context
// requests, and forgetting the views that leave the tree.
#include "win32_ui/modern/pointer_routing.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace win32_ui::modern {

namespace {

std::vector<View*> hit_path(View& root, ui::graphics::Point position) {
    HitTestResult hit;
    if (!root.hit_test(position, hit) || hit.view == nullptr) {
        return {};
    }
    return std::move(hit.path);
}

}  // namespace

std::vector<View*> path_to_root(View* view) {
    std::vector<View*> path;
    for (; view != nullptr; view = view->parent()) {
        path.push_back(view);
    }
    return path;
}

void PointerRouting::route(View& root, PointerEvent& event) {
    const std::uint32_t id = event.pointer_id;
    const bool hovers = event.device != PointerDevice::touch;
    switch (event.action) {
    case PointerAction::down: route_press(root, event); break;
    case PointerAction::move:
        if (hovers) {
            update_hover(root, event, !is_pressed(id));
        }
        if (is_pressed(id)) {
            root.dispatch_pointer_event(event);
            if (event.handled && event.target != nullptr && !departed(event.target)) {
                press_targets_[id] = event.target;
            }
        }
        break;
    case PointerAction::up:
    case PointerAction::cancel:
        root.dispatch_pointer_event(event);
        release_pointer(id);
        break;
    case PointerAction::wheel: route_wheel(root, event); break;
    case PointerAction::enter:
        if (hovers) {
            update_hover(root, event, false);
        }
        break;
    case PointerAction::leave:
        if (hovers) {
            clear_hover(event);
        }
        break;
    case PointerAction::context: route_context_request(root, event); break;
    }
}

void PointerRouting::route_press(View& root, PointerEvent& event) {
    root.dispatch_pointer_event(event);
    if (!event.handled || event.target == nullptr || departed(event.target)) {
        return;
    }
    press_targets_[event.pointer_id] = event.target;
    if (capture_ != nullptr && capture_->capture_pointer(event.pointer_id)) {
        captured_.insert(event.pointer_id);
    }
}

void PointerRouting::release_pointer(std::uint32_t pointer_id) {
    press_targets_.erase(pointer_id);
    release_captures({pointer_id});
}

template <typename Deliver>
void PointerRouting::offer_along(const std::vector<View*>& views, PointerEvent& event, Deliver deliver) {
    for (View* view : views) {
        if (event.handled) {
            return;
        }
        if (!departed(view) && deliver(*view)) {
            return;
        }
    }
}

void PointerRouting::route_wheel(View& root, PointerEvent& event) {
    std::vector<View*> path = hit_path(root, event.position);
    if (path.empty()) {
        return;
    }
    event.target = path.back();
    std::reverse(path.begin(), path.end());
    offer_along(path, event, [&event](View& view) { return view.dispatch_pointer_event(event); });
}

void PointerRouting::route_context_request(View& root, PointerEvent& event) {
    std::vector<View*> chain;
    if (event.device == PointerDevice::keyboard && event.target != nullptr) {
        chain = path_to_root(event.target);
    } else {
        chain = hit_path(root, event.position);
        std::reverse(chain.begin(), chain.end());
    }
    offer_along(chain, event, [&event](View& view) { return view.dispatch_context_request(event); });
}

void PointerRouting::update_hover(View& root, PointerEvent& event, bool deliver) {
    std::vector<View*> fresh = hit_path(root, event.position);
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

void PointerRouting::send_hover_change(View* view, const PointerEvent& event, PointerAction action) {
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

void PointerRouting::clear_hover(const PointerEvent& event) {
    const std::vector<View*> path = hover_path(event.pointer_id);
    hover_paths_.erase(event.pointer_id);
    for (auto view = path.rbegin(); view != path.rend(); ++view) {
        send_hover_change(*view, event, PointerAction::leave);
    }
}

View* PointerRouting::hovered_view(std::uint32_t pointer_id) const {
    const auto found = hover_paths_.find(pointer_id);
    return found != hover_paths_.end() && !found->second.empty() ? found->second.back() : nullptr;
}

std::vector<View*> PointerRouting::hover_path(std::uint32_t pointer_id) const {
    const auto found = hover_paths_.find(pointer_id);
    return found != hover_paths_.end() ? found->second : std::vector<View*>{};
}

View* PointerRouting::pressed_view(std::uint32_t pointer_id) const {
    const auto found = press_targets_.find(pointer_id);
    return found != press_targets_.end() ? found->second : nullptr;
}

void PointerRouting::set_capture(PointerCapture* capture) {
    if (capture != capture_) {
        clear();
        capture_ = capture;
    }
}

void PointerRouting::clear() {
    std::unordered_set<std::uint32_t> released;
    released.swap(captured_);
    press_targets_.clear();
    hover_paths_.clear();
    if (capture_ != nullptr) {
        for (const std::uint32_t id : released) {
            capture_->release_pointer(id);
        }
    }
}

std::vector<std::uint32_t> PointerRouting::forget(const View& view) {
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
    return released;
}

void PointerRouting::release_captures(const std::vector<std::uint32_t>& pointer_ids) {
    for (const std::uint32_t id : pointer_ids) {
        if (captured_.erase(id) > 0 && capture_ != nullptr) {
            capture_->release_pointer(id);
        }
    }
}

}  // namespace win32_ui::modern
