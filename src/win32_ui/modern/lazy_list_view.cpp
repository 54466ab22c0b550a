// The lazy list: its layout pass over the anchor, the pool of recycled item views, scrolling
// by wheel, keys, touch and program, and asking for more items near the end.
#include "win32_ui/modern/lazy_list_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "win32_ui/modern/lengths.h"
#include "win32_ui/modern/recycle_container.h"

namespace win32_ui::modern {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

constexpr float end_tolerance = 0.01f;     // DIPs by which the last item may miss the bottom
constexpr std::uint8_t reuse_unknown = 0;  // reuse states of the slots within one pass
constexpr std::uint8_t reuse_free = 1;
constexpr std::uint8_t reuse_busy = 2;

}  // namespace

// The indexes that let a pass find a view already bound to an item, or a free one of a type,
// without asking the adapter.
struct LazyListView::RecyclePool {
    std::unordered_multimap<std::size_t, std::size_t> by_index;  // item index to slot numbers (bound slots only)
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> slots_by_type;  // in creation order
    std::unordered_map<std::uint32_t, std::size_t> free_by_type;                // slots still believed free this pass
    std::vector<std::uint8_t> reuse_state;                                      // per slot, reset every pass
    bool rebuild = false;                                                       // by_index is out of date

    void take_free(std::uint32_t view_type) {
        std::size_t& free = free_by_type[view_type];
        free -= free > 0 ? 1 : 0;
    }
};

LazyListView::LazyListView(float height)
    : LazyViewport(height, std::make_unique<detail::RecycleContainer>()), pool_(std::make_unique<RecyclePool>()) {}

LazyListView::~LazyListView() = default;

void LazyListView::set_adapter(std::shared_ptr<LazyListAdapter> adapter) {
    if (adapter == adapter_) {
        return;
    }
    if (!adapter) {
        throw std::invalid_argument("LazyListView Adapter cannot be cleared");
    }
    if (adapter_) {
        throw std::invalid_argument("replace the LazyListView to change Adapter implementations");
    }
    cancel_motion();
    adapter_ = std::move(adapter);
    anchor_index_ = 0;
    anchor_offset_ = 0;
    pending_delta_ = 0;
    load_requested_ = false;
    unbind_all();
    invalidate_cached_size();
}

void LazyListView::notify_data_changed(bool keep_position, const ItemSetChange& change) {
    if (keep_position && adapter_) {
        // A list that shows its very top keeps showing the top, whatever came in above it.
        const bool at_top = anchor_index_ == 0 && anchor_offset_ == 0;
        anchor_index_ = at_top ? 0 : anchor_after(change);
    } else {
        cancel_motion();
        anchor_index_ = 0;
        anchor_offset_ = 0;
        pending_delta_ = 0;
    }
    at_end_ = false;
    load_requested_ = false;
    rows_moved_ = true;
    if (focused_key_ != nullptr && (!adapter_ || !adapter_->index_of_key(focused_key_))) {
        focused_key_ = nullptr;  // the keyboard's item is gone: nothing to come back to
    }
    keep_busy_bindings();
    invalidate_cached_size();
}

std::size_t LazyListView::anchor_after(const ItemSetChange& change) const noexcept {
    // The items that stayed above the anchor stay above it, in whatever order they now come;
    // those that went no longer count, and new ones push it down.
    std::size_t index = anchor_index_;
    for (const ItemRange& removed : change.removed) {
        if (removed.first >= anchor_index_) {
            break;
        }
        index -= std::min({removed.count, anchor_index_ - removed.first, index});
    }
    for (const ItemRange& inserted : change.inserted) {
        if (inserted.first > index) {
            break;
        }
        index += std::min(inserted.count, std::numeric_limits<std::size_t>::max() - index);
    }
    return index;
}

void LazyListView::keep_busy_bindings() {
    // A view under the focus or a press is never handed to another item; unbound, it would
    // leave the layout and lose the focus, so it follows its item to the item's new index.
    const std::size_t count = adapter_ ? adapter_->item_count() : 0;
    for (RecycleSlot& slot : slots_) {
        const bool busy = slot.bound && is_busy(*slot.view);
        const std::optional<std::size_t> moved = busy ? adapter_->index_of_key(slot.key) : std::nullopt;
        slot.bound = moved && *moved < count;
        slot.index = slot.bound ? *moved : slot.index;
        slot.stale = true;
    }
    pool_->rebuild = true;
}

void LazyListView::unbind_all() {
    for (RecycleSlot& slot : slots_) {
        slot.bound = false;
        slot.stale = true;
    }
    pool_->rebuild = true;
}

void LazyListView::invalidate_items(std::size_t first, std::size_t count) {
    if (!adapter_ || count == 0) {
        return;
    }
    const std::size_t end = count > std::numeric_limits<std::size_t>::max() - first
                                ? std::numeric_limits<std::size_t>::max()
                                : first + count;
    bool shown = false;
    for (RecycleSlot& slot : slots_) {
        if (slot.bound && slot.index >= first && slot.index < end) {
            slot.stale = true;
            shown = shown || slot.in_use;
        }
    }
    if (shown) {
        invalidate_cached_size();
    }
}

void LazyListView::invalidate_cached_size() {
    cached_width_ = -1;
    cached_height_ = -1;
    if (host() != nullptr) {
        host()->invalidate_layout();
    }
}

bool LazyListView::scroll_by(float delta) {
    if (!adapter_ || !std::isfinite(delta) || delta == 0 || adapter_->item_count() == 0) {
        return false;
    }
    const float requested = pending_delta_ + delta;
    if (requested <= 0 && anchor_index_ == 0 && anchor_offset_ == 0) {
        return false;
    }
    if (requested >= 0 && at_end_) {
        return false;
    }
    pending_delta_ = requested;
    invalidate_cached_size();
    return true;
}

bool LazyListView::scroll_to_index(std::size_t index) {
    if (!adapter_ || index >= adapter_->item_count()) {
        return false;
    }
    for (const VisibleItem& item : visible_) {
        const RecycleSlot& slot = slots_[item.slot];
        if (!slot.bound || slot.index != index) {
            continue;
        }
        const float bottom = item.y + item.height;
        if (item.y < 0) {
            cancel_motion();
            return scroll_by(item.y);
        }
        // The last pass's height: a selection that marks the rows stale has already dropped
        // the cached one.
        if (bottom > pass_height_) {
            cancel_motion();
            return scroll_by(bottom - pass_height_);
        }
        return true;
    }
    jump_to(index);
    return true;
}

void LazyListView::jump_to(std::size_t index) {
    cancel_motion();
    anchor_index_ = index;
    anchor_offset_ = 0;
    pending_delta_ = 0;
    at_end_ = false;
    invalidate_cached_size();
}

View* LazyListView::shown_view(std::size_t index) const noexcept {
    for (const VisibleItem& item : visible_) {
        const RecycleSlot& slot = slots_[item.slot];
        if (slot.bound && slot.index == index) {
            return slot.view;
        }
    }
    return nullptr;
}

std::optional<std::size_t> LazyListView::first_item_in_view() const {
    const View* const first = first_row_in_view();
    for (const VisibleItem& item : visible_) {
        if (slots_[item.slot].view == first && slots_[item.slot].bound) {
            return slots_[item.slot].index;
        }
    }
    return std::nullopt;
}

bool LazyListView::reveal(std::size_t index) {
    if (!adapter_ || index >= adapter_->item_count()) {
        return false;
    }
    if (rows_moved_) {
        relayout_now();  // the last pass laid the items out where they were before
    }
    if (shown_view(index) == nullptr) {
        const bool below = visible_.empty() || index > slots_[visible_.front().slot].index;
        jump_to(index);
        relayout_now();
        if (below) {
            // In at the bottom, as if the list had scrolled down to it.
            for (const VisibleItem& item : visible_) {
                if (slots_[item.slot].index == index && item.y + item.height < pass_height_) {
                    scroll_by(item.y + item.height - pass_height_);
                }
            }
        }
    }
    scroll_to_index(index);
    relayout_now();
    return true;
}

bool LazyListView::needs_layout_pass(float viewport_height, const layout::LayoutContext& context) const {
    if (cached_width_ != row_width() || cached_height_ != viewport_height || !layout_valid_ || pending_delta_ != 0 ||
        context != cached_context_) {
        return true;
    }
    return std::any_of(visible_.begin(), visible_.end(), [this](const VisibleItem& item) {
        const RecycleSlot& slot = slots_[item.slot];
        return slot.stale || !slot.view->is_measure_valid();
    });
}

bool LazyListView::laid_out_at(float width, float height) const noexcept {
    return cached_width_ == width && cached_height_ == height;
}

void LazyListView::visit_idle_rows(const std::function<void(View&)>& visit) const {
    for (const RecycleSlot& slot : slots_) {
        if (!slot.in_use) {
            visit(*slot.view);
        }
    }
}

detail::LazyViewport::RowExtent LazyListView::row_extent() {
    const std::size_t count = adapter_ ? adapter_->item_count() : 0;
    return extent_of(static_cast<float>(count), static_cast<float>(anchor_index_), shown_view(anchor_index_),
                     anchor_offset_, at_end_, pass_height_);
}

bool LazyListView::overflows() {
    return !visible_.empty() && !(anchor_index_ == 0 && anchor_offset_ == 0 && at_end_);
}

void LazyListView::scroll_to_row_position(float rows) {
    const std::size_t count = adapter_ ? adapter_->item_count() : 0;
    if (count == 0) {
        return;
    }
    const float position = std::min(finite_length(rows), static_cast<float>(count));
    const std::size_t index = std::min(static_cast<std::size_t>(position), count - 1);
    float height = 0;
    for (const VisibleItem& item : visible_) {
        if (slots_[item.slot].index == index || (height == 0 && slots_[item.slot].index == anchor_index_)) {
            height = item.height;
        }
    }
    anchor_index_ = index;
    anchor_offset_ = (position - static_cast<float>(index)) * height;
    pending_delta_ = 0;
    at_end_ = false;
    invalidate_cached_size();
}

float LazyListView::measure_item(std::size_t slot) {
    const float width = cached_width_;
    const float height =
        slots_[slot].view->measure({width, 0, width, std::numeric_limits<float>::infinity()}, cached_context_).height;
    return std::isfinite(height) && height > 1 ? height : 1.0f;
}

void LazyListView::layout_items(float width, float height, const layout::LayoutContext& context) {
    cached_width_ = finite_length(width);
    cached_height_ = finite_length(height);
    pass_height_ = cached_height_;
    cached_context_ = context;
    layout_valid_ = true;
    rows_moved_ = false;
    visible_.clear();
    const std::size_t count = adapter_ ? adapter_->item_count() : 0;
    if (count == 0) {
        for (RecycleSlot& slot : slots_) {
            slot.in_use = false;
        }
        anchor_index_ = 0;
        anchor_offset_ = 0;
        pending_delta_ = 0;
        at_end_ = true;
        finish_pass(count);
        return;
    }
    anchor_index_ = std::min(anchor_index_, count - 1);
    if (cached_width_ == 0 || cached_height_ == 0) {
        for (RecycleSlot& slot : slots_) {
            slot.in_use = false;
        }
        at_end_ = false;  // the scroll still queued waits for a viewport
        finish_pass(count);
        return;
    }
    anchor_offset_ = finite_length(anchor_offset_);
    begin_frame();
    const float delta = pending_delta_;
    pending_delta_ = 0;
    apply_pending_delta(delta, count);

    FillResult filled = fill(count, cached_height_);
    if (filled.reached_last && filled.bottom < cached_height_ && (anchor_index_ > 0 || anchor_offset_ > 0)) {
        // Scrolled past the end: move back up until the last item's bottom is on the viewport bottom.
        float gap = cached_height_ - filled.bottom;
        const float taken = std::min(anchor_offset_, gap);
        anchor_offset_ -= taken;
        gap -= taken;
        visible_.clear();
        begin_frame();
        while (gap > 0 && anchor_index_ > 0) {
            --anchor_index_;
            const float item_height = measure_item(obtain_slot(anchor_index_, false));
            if (item_height <= gap) {
                gap -= item_height;
                anchor_offset_ = 0;
            } else {
                anchor_offset_ = item_height - gap;
                gap = 0;
            }
        }
        filled = fill(count, cached_height_);
    }
    at_end_ = filled.reached_last && filled.bottom <= cached_height_ + end_tolerance;
    prefetch_above();
    finish_pass(count);
}

void LazyListView::apply_pending_delta(float delta, std::size_t count) {
    if (delta > 0) {
        for (;;) {
            const float item_height = measure_item(obtain_slot(anchor_index_, false));
            const float remaining = std::max(item_height - anchor_offset_, 0.0f);
            if (delta < remaining) {
                anchor_offset_ += delta;
                break;
            }
            if (anchor_index_ + 1 >= count) {
                anchor_offset_ = item_height;
                break;
            }
            ++anchor_index_;
            anchor_offset_ = 0;
            delta -= remaining;
        }
    } else if (delta < 0) {
        float distance = -delta;
        while (distance > 0) {
            if (distance <= anchor_offset_) {
                anchor_offset_ -= distance;
                break;
            }
            distance -= anchor_offset_;
            if (anchor_index_ == 0) {
                anchor_offset_ = 0;
                break;
            }
            --anchor_index_;
            anchor_offset_ = measure_item(obtain_slot(anchor_index_, false));
        }
    }
    while (anchor_index_ + 1 < count) {
        const float item_height = measure_item(obtain_slot(anchor_index_, false));
        if (anchor_offset_ < item_height) {
            break;
        }
        anchor_offset_ -= item_height;
        ++anchor_index_;
    }
}

LazyListView::FillResult LazyListView::fill(std::size_t count, float height) {
    float y = -anchor_offset_;
    for (std::size_t index = anchor_index_; index < count && y < height + overscan; ++index) {
        const std::size_t slot = obtain_slot(index, true);
        const float item_height = measure_item(slot);
        visible_.push_back({slot, y, item_height});
        y += item_height;
    }
    const bool reached_last = !visible_.empty() && slots_[visible_.back().slot].index == count - 1;
    return {y, reached_last};
}

void LazyListView::prefetch_above() {
    const std::size_t filled = visible_.size();
    float y = -anchor_offset_;
    for (std::size_t index = anchor_index_; index > 0 && y > -overscan;) {
        --index;
        const std::size_t slot = obtain_slot(index, true);
        const float item_height = measure_item(slot);
        y -= item_height;
        visible_.push_back({slot, y, item_height});
    }
    // The items above were appended bottom-up: they go in front, top first.
    std::reverse(visible_.begin() + static_cast<std::ptrdiff_t>(filled), visible_.end());
    std::rotate(visible_.begin(), visible_.begin() + static_cast<std::ptrdiff_t>(filled), visible_.end());
}

void LazyListView::finish_pass(std::size_t count) {
    for (std::size_t number = 0; number < slots_.size(); ++number) {
        const RecycleSlot& slot = slots_[number];
        if (slot.in_use) {
            continue;
        }
        if (!(holds_focus(*slot.view) && keep_focus_of(*slot.view, slot.bound))) {
            detail::set_visibility(*slot.view, layout::Visibility::collapsed);
        } else if (slot.stale) {
            // Out of view, the focused view still acts on its item (Enter, a menu key): bound
            // again where the change put the item, it knows the item as it is now.
            bind_slot(number, slot.index, slot.key);
        }
    }
    maybe_load_more(count);
}

void LazyListView::begin_frame() {
    RecyclePool& pool = *pool_;
    if (pool.rebuild) {
        pool.by_index.clear();
        pool.by_index.reserve(slots_.size());
        for (std::size_t number = 0; number < slots_.size(); ++number) {
            if (slots_[number].bound) {
                pool.by_index.emplace(slots_[number].index, number);
            }
        }
        pool.rebuild = false;
    }
    pool.reuse_state.assign(slots_.size(), reuse_unknown);
    for (auto& [type, numbers] : pool.slots_by_type) {
        pool.free_by_type[type] = numbers.size();
    }
    for (RecycleSlot& slot : slots_) {
        slot.in_use = false;
    }
}

std::optional<std::size_t> LazyListView::bound_slot(std::size_t index, const std::uint32_t* view_type,
                                                    const void* key) const {
    const auto [first, last] = pool_->by_index.equal_range(index);
    for (auto entry = first; entry != last; ++entry) {
        const RecycleSlot& slot = slots_[entry->second];
        if (slot.in_use || !slot.bound || slot.index != index) {
            continue;
        }
        const bool matches = view_type == nullptr ? !slot.stale : slot.view_type == *view_type && slot.key == key;
        if (matches) {
            return entry->second;
        }
    }
    return std::nullopt;
}

std::size_t LazyListView::obtain_slot(std::size_t index, bool mark_in_use) {
    RecyclePool& pool = *pool_;
    std::optional<std::size_t> found = bound_slot(index, nullptr, nullptr);
    std::uint32_t view_type = 0;
    const void* key = nullptr;
    if (found) {
        view_type = slots_[*found].view_type;
        key = slots_[*found].key;
    } else {
        view_type = adapter_->item_view_type(index);
        key = adapter_->item_key(index);
        found = bound_slot(index, &view_type, key);
        if (!found && pool.free_by_type[view_type] != 0) {
            found = take_free_slot(view_type);
        }
        if (!found) {
            found = create_slot(view_type);
        }
    }
    const std::size_t number = *found;
    bool rebound = false;
    if (const RecycleSlot& slot = slots_[number]; !slot.bound || slot.index != index || slot.key != key || slot.stale) {
        bind_slot(number, index, key);
        rebound = true;
    }
    RecycleSlot& slot = slots_[number];
    detail::set_visibility(*slot.view, layout::Visibility::visible);
    if (mark_in_use) {
        if (!slot.in_use) {
            slot.in_use = true;
            if (pool.reuse_state[number] != reuse_busy) {
                pool.take_free(slot.view_type);
            }
        }
    } else if (rebound && is_busy(*slot.view) && pool.reuse_state[number] != reuse_busy) {
        pool.reuse_state[number] = reuse_busy;
        pool.take_free(slot.view_type);
    }
    return number;
}

void LazyListView::bind_slot(std::size_t number, std::size_t index, const void* key) {
    forget_binding(number);
    adapter_->bind_item_view(*slots_[number].view, index);
    RecycleSlot& bound = slots_[number];
    bound.index = index;
    bound.bound = true;
    bound.key = key;
    bound.stale = false;
    pool_->by_index.emplace(index, number);
}

void LazyListView::forget_binding(std::size_t number) {
    RecycleSlot& slot = slots_[number];
    if (!slot.bound) {
        return;
    }
    const auto [first, last] = pool_->by_index.equal_range(slot.index);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == number) {
            pool_->by_index.erase(entry);
            break;
        }
    }
    slot.bound = false;
}

std::optional<std::size_t> LazyListView::take_free_slot(std::uint32_t view_type) {
    RecyclePool& pool = *pool_;
    const std::vector<std::size_t>& numbers = pool.slots_by_type[view_type];
    for (;;) {
        // The free view bound farthest from the anchor is the one this pass is least likely to
        // want back: the pass marks the items from the anchor down before those above it, so a
        // view still needed above is never taken while one that scrolled away is free.
        std::optional<std::size_t> farthest;
        std::size_t farthest_distance = 0;
        for (const std::size_t number : numbers) {
            const RecycleSlot& slot = slots_[number];
            if (slot.in_use || pool.reuse_state[number] == reuse_busy) {
                continue;
            }
            const std::size_t distance = !slot.bound                  ? std::numeric_limits<std::size_t>::max()
                                         : slot.index > anchor_index_ ? slot.index - anchor_index_
                                                                      : anchor_index_ - slot.index;
            if (!farthest || distance > farthest_distance) {
                farthest = number;
                farthest_distance = distance;
            }
        }
        if (!farthest) {
            return std::nullopt;
        }
        std::uint8_t& state = pool.reuse_state[*farthest];
        if (state == reuse_unknown && is_busy(*slots_[*farthest].view)) {
            state = reuse_busy;
            pool.take_free(view_type);
            continue;
        }
        state = reuse_free;
        return farthest;
    }
}

std::size_t LazyListView::create_slot(std::uint32_t view_type) {
    std::unique_ptr<View> view = adapter_->create_item_view(view_type);
    if (!view) {
        throw std::invalid_argument("LazyListAdapter returned null View");
    }
    RecyclePool& pool = *pool_;
    const std::size_t number = slots_.size();
    slots_.reserve(number + 1);
    pool.reuse_state.reserve(number + 1);
    std::vector<std::size_t>& of_type = pool.slots_by_type[view_type];
    of_type.reserve(of_type.size() + 1);
    View* const added = container().add_child(std::move(view));
    slots_.push_back({added, view_type, 0, false, nullptr, false, false});
    pool.reuse_state.push_back(reuse_unknown);
    of_type.push_back(number);
    ++pool.free_by_type[view_type];
    return number;
}

bool LazyListView::is_busy(const View& view) const {
    return container().has_capture(&view) || has_busy_subtree(view);
}

void LazyListView::maybe_load_more(std::size_t count) {
    if (!adapter_ || load_requested_ || !adapter_->can_load_more(count)) {
        return;
    }
    if (count > 0) {
        if (visible_.empty()) {
            return;
        }
        if (count > 1 && slots_[visible_.back().slot].index < count - 2) {
            return;
        }
    }
    load_requested_ = true;
    try {
        adapter_->load_more();
    } catch (...) {
        load_requested_ = false;  // a later pass asks again
    }
}

bool LazyListView::accepts_wheel(float delta, bool idle) {
    return adapter_ && adapter_->item_count() != 0 && !(delta > 0 && at_end_ && idle) &&
           !(delta < 0 && anchor_index_ == 0 && anchor_offset_ == 0 && pending_delta_ <= 0 && idle);
}

void LazyListView::on_mouse_press() {
    request_focus(FocusOrigin::pointer);
}

void LazyListView::visit_laid_out_rows(const std::function<bool(const LaidOutRow&)>& visit) const {
    for (const VisibleItem& item : visible_) {
        if (!visit({slots_[item.slot].view, item.y, item.height})) {
            return;
        }
    }
}

View* LazyListView::current_item_view() const {
    View* selected = nullptr;
    for (const VisibleItem& item : visible_) {
        const RecycleSlot& slot = slots_[item.slot];
        if (slot.bound && focused_key_ != nullptr && slot.key == focused_key_) {
            return slot.view;
        }
        selected = selected == nullptr && slot.bound && slot.view->is_selected() ? slot.view : selected;
    }
    return selected;
}

void LazyListView::item_focused(View& item, FocusOrigin) {
    for (const RecycleSlot& slot : slots_) {
        if (slot.view == &item && slot.bound) {
            focused_key_ = slot.key;
            scroll_to_index(slot.index);
            return;
        }
    }
}

View* LazyListView::chosen_item_view() {
    if (!adapter_) {
        return nullptr;
    }
    std::optional<std::size_t> index = adapter_->chosen_index();
    if (!index && focused_key_ != nullptr) {
        index = adapter_->index_of_key(focused_key_);
    }
    return index && reveal(*index) ? shown_view(*index) : nullptr;
}

bool LazyListView::on_key(KeyEvent& event) {
    const std::optional<RowStep> step = row_step_of(event);
    if (!step || !is_enabled()) {
        return false;
    }
    const std::size_t count = adapter_ ? adapter_->item_count() : 0;
    switch (*step) {
    case RowStep::previous: scroll_immediately(-wheel_step); break;
    case RowStep::next: scroll_immediately(wheel_step); break;
    case RowStep::page_up: scroll_immediately(-pass_height_); break;
    case RowStep::page_down: scroll_immediately(pass_height_); break;
    case RowStep::first: reveal(0); break;
    case RowStep::last: reveal(count > 0 ? count - 1 : 0); break;
    }
    return true;
}

}  // namespace win32_ui::modern
