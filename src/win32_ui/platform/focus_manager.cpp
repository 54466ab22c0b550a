// The focus manager: focus changes, tab order, directional moves and validation.
#include "win32_ui/platform/focus_manager.h"

#include <algorithm>
#include <utility>

#include "win32_ui/modern/view.h"

namespace win32_ui::modern {

namespace {

bool is_shown(const View& view) noexcept {
    return view.layout_params().visibility == layout::Visibility::visible;
}

void collect(View& view, std::vector<View*>& order) {
    if (!is_shown(view) || !view.in_tab_order()) {
        return;
    }
    if (view.is_focusable() && view.is_tab_stop()) {
        order.push_back(&view);
    }
    view.for_each_child([&order](View& child) { collect(child, order); });
}

}  // namespace

bool FocusManager::is_in_tree(const View* view) const noexcept {
    while (view != nullptr && view != root_) {
        view = view->parent();
    }
    return view != nullptr;
}

bool FocusManager::can_keep_focus(const View& view) const {
    if (!view.is_focusable()) {
        return false;
    }
    for (const View* ancestor = view.parent(); ancestor != nullptr; ancestor = ancestor->parent()) {
        if (!is_shown(*ancestor)) {
            return false;
        }
        if (ancestor == root_) {
            return true;
        }
    }
    return &view == root_;
}

bool FocusManager::set_focus(View* view, FocusOrigin origin) {
    if (view == nullptr || !is_in_tree(view) || !view->is_focusable()) {
        return false;
    }
    return take_focus(view, origin);
}

bool FocusManager::take_focus(View* view, FocusOrigin origin) {
    if (view == focused_) {
        const bool visible = shows_focus_ring(origin);
        if (visible != focus_visible_) {
            focus_visible_ = visible;
            view->invalidate();  // the ring comes or goes
        }
        return true;
    }
    View* const previous = focused_;
    if (previous != nullptr) {
        previous->set_focus_visible(false);
    }
    focused_ = view;
    view->set_focus_visible(true);
    focus_visible_ = shows_focus_ring(origin);
    view->on_focus_taken(origin);
    if (focus_changed_) {
        focus_changed_(previous, view, origin);
    }
    return true;
}

void FocusManager::clear_focus(FocusOrigin origin) {
    focus_visible_ = false;
    if (focused_ == nullptr) {
        return;
    }
    View* const previous = focused_;
    previous->set_focus_visible(false);
    focused_ = nullptr;
    if (focus_changed_) {
        focus_changed_(previous, nullptr, origin);
    }
}

void FocusManager::set_root(View* root) {
    if (root == root_) {
        validate();
        return;
    }
    if (focused_ != nullptr) {
        clear_focus(FocusOrigin::programmatic);
    }
    remembered_ = nullptr;
    root_ = root;
}

void FocusManager::validate() {
    if (focused_ != nullptr && !can_keep_focus(*focused_)) {
        clear_focus(FocusOrigin::programmatic);
    }
}

void FocusManager::forget(const View& view) noexcept {
    if (focused_ == &view) {
        focused_ = nullptr;
        focus_visible_ = false;
    }
    if (remembered_ == &view) {
        remembered_ = nullptr;
    }
}

void FocusManager::remember_focus() {
    remembered_ = focused_ != nullptr ? focused_->focus_place_keeper() : nullptr;
}

bool FocusManager::restore_focus() {
    View* const remembered = std::exchange(remembered_, nullptr);
    if (remembered == nullptr || !is_in_tree(remembered) || !can_keep_focus(*remembered)) {
        return false;
    }
    View* const target = remembered->focus_return_target();
    return target != nullptr && is_in_tree(target) && can_keep_focus(*target) &&
           take_focus(target, FocusOrigin::returned);
}

std::vector<View*> FocusManager::collect_focusable() const {
    std::vector<View*> order;
    if (root_ != nullptr) {
        collect(*root_, order);
    }
    return order;
}

bool FocusManager::move_focus(FocusDirection direction, FocusOrigin origin) {
    if (root_ == nullptr) {
        return false;
    }
    const std::vector<View*> order = collect_focusable();
    if (order.empty()) {
        return false;
    }
    const auto found = std::find(order.begin(), order.end(), focused_);
    const bool listed = found != order.end();
    const std::size_t count = order.size();
    const std::size_t position = static_cast<std::size_t>(found - order.begin());
    switch (direction) {
    case FocusDirection::next: return enter(listed ? order[(position + 1) % count] : order.front(), origin);
    case FocusDirection::previous: return enter(listed ? order[(position + count - 1) % count] : order.back(), origin);
    default: break;
    }
    if (!listed) {
        return enter(order.front(), origin);
    }
    View* const target = directional_target(direction, order);
    if (target == nullptr || !is_in_tree(target) || !target->is_focusable()) {
        return false;
    }
    return enter(target, origin);
}

bool FocusManager::enter(View* stop, FocusOrigin origin) {
    // A stop that stands for a row it does not show (a lazy collection whose keyboard row went
    // out of view) hands the focus on to that row, brought back into view.
    View* const target = stop->focus_return_target();
    if (target != stop && target != nullptr && is_in_tree(target) && target->is_focusable()) {
        return take_focus(target, origin);
    }
    return set_focus(stop, origin);
}

View* FocusManager::directional_target(FocusDirection direction, const std::vector<View*>& order) const {
    // Root positions, so that views in different containers (and moved by render transforms)
    // compare where they are drawn.
    const ui::graphics::Rect current = focused_->bounds_in_root();
    View* best = nullptr;
    FocusCandidate best_score;
    for (View* candidate : order) {
        if (candidate == focused_) {
            continue;
        }
        const FocusCandidate score = score_focus_candidate(current, candidate->bounds_in_root(), direction);
        if (!score.passes) {
            continue;
        }
        if (best == nullptr || replaces_best_candidate(score, best_score)) {
            best = candidate;
            best_score = score;
        }
    }
    return best;
}

}  // namespace win32_ui::modern
