// The lazy views' frame: its children, extent and offset, the keyboard's Tab stop among the rows,
// and its scrolling input.
#include "win32_ui/modern/lazy_viewport.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "win32_ui/modern/lengths.h"
#include "win32_ui/modern/recycle_container.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern {

using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

constexpr float visible_tolerance = 0.01f;  // DIPs by which a row may stick out and still count as wholly in view

}  // namespace

std::optional<RowStep> row_step_of(const KeyEvent& event) noexcept {
    constexpr KeyModifiers chords = key_modifier::ctrl | key_modifier::alt | key_modifier::win;
    if (event.kind != KeyEventKind::key_down || (event.modifiers & chords) != 0) {
        return std::nullopt;
    }
    switch (event.key) {
    case Key::up: return RowStep::previous;
    case Key::down: return RowStep::next;
    case Key::page_up: return RowStep::page_up;
    case Key::page_down: return RowStep::page_down;
    case Key::home: return RowStep::first;
    case Key::end: return RowStep::last;
    default: return std::nullopt;
    }
}

std::size_t row_after_step(std::size_t row, std::size_t count, RowStep step, std::size_t page) noexcept {
    if (count == 0) {
        return 0;
    }
    const std::size_t last = count - 1;
    row = std::min(row, last);
    page = std::max<std::size_t>(page, 1);
    switch (step) {
    case RowStep::previous: return row > 0 ? row - 1 : row;
    case RowStep::next: return row < last ? row + 1 : row;
    case RowStep::page_up: return row > page ? row - page : 0;
    case RowStep::page_down: return last - row > page ? row + page : last;
    case RowStep::first: return 0;
    case RowStep::last: return last;
    }
    return row;
}

namespace detail {

LazyViewport::LazyViewport(float height, std::unique_ptr<RecycleContainer> container)
    : height_hint_(std::isfinite(height) && height > 1 ? height : 1.0f) {
    set_clip_to_bounds(true);
    set_focusable(true);
    container_ = static_cast<ViewGroup*>(add_child(std::move(container)));
    scroll_bar_ = static_cast<HorizontalScrollBar*>(add_child(std::make_unique<HorizontalScrollBar>()));
    scroll_bar_->on_scroll([this](float offset) { set_horizontal_offset(offset); });
    vertical_bar_ = static_cast<VerticalScrollBar*>(add_child(std::make_unique<VerticalScrollBar>()));
    vertical_bar_->set_policy(ScrollBarPolicy::automatic);
    vertical_bar_->on_scroll([this](float rows) {
        cancel_motion();
        scroll_to_row_position(rows);
    });
    motion_ = std::make_unique<ViewportScrollMotion>(*this, [this](float delta) { return scroll_by(delta); });
}

LazyViewport::~LazyViewport() {
    cancel_motion();
}

void LazyViewport::cancel_motion() {
    motion_->cancel(animation_clock());
}

bool LazyViewport::scroll_immediately(float delta) {
    cancel_motion();
    return scroll_by(delta);
}

void LazyViewport::set_horizontal_offset(float offset) {
    const float clamped = std::min(finite_length(offset), std::max(row_width_ - viewport_width_, 0.0f));
    if (clamped == horizontal_offset_) {
        return;
    }
    horizontal_offset_ = clamped;
    if (host() != nullptr) {
        host()->invalidate_layout();
    }
}

void LazyViewport::set_vertical_scroll_bar_policy(ScrollBarPolicy policy) {
    if (policy == vertical_bar_->policy()) {
        return;
    }
    vertical_bar_->set_policy(policy);
    // The bar shows or hides at the next pass, which then lays the rows out at their new width.
    invalidate_layout();
}

float LazyViewport::shift() const noexcept {
    if (flow_direction_ == layout::FlowDirection::right_to_left) {
        return std::max(row_width_ - viewport_width_, 0.0f) - horizontal_offset_;
    }
    return horizontal_offset_;
}

Size LazyViewport::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    const Size size =
        constraints.constrain({std::isfinite(constraints.max_width) ? constraints.max_width : constraints.min_width,
                               std::isfinite(constraints.max_height) ? constraints.max_height : height_hint_});
    update_horizontal_extent(size.width, context.flow_direction);
    const float viewport_height = viewport_height_in(size.height);
    lay_out(size.width, viewport_height, context, needs_layout_pass(viewport_height, context));
    container_->measure(SizeConstraints::tight({viewport_width_, viewport_height}), context);
    scroll_bar_->measure(SizeConstraints::tight({size.width, scroll_bar_->thickness()}), context);
    vertical_bar_->measure(SizeConstraints::tight({vertical_bar_->thickness(), viewport_height}), context);
    return size;
}

void LazyViewport::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    update_horizontal_extent(content.width, context.flow_direction);
    const float viewport_height = viewport_height_in(content.height);
    lay_out(content.width, viewport_height, context, !laid_out_at(row_width_, viewport_height));
    place_rows(content, context);
}

void LazyViewport::lay_out(float width, float viewport_height, const layout::LayoutContext& context, bool pass) {
    if (pass) {
        layout_items(row_width_, viewport_height, context);
    }
    if (update_vertical_bar(row_extent(), overflows())) {
        update_horizontal_extent(width, context.flow_direction);
        layout_items(row_width_, viewport_height, context);
        update_vertical_bar(row_extent(), overflows());
    }
}

void LazyViewport::update_horizontal_extent(float width, layout::FlowDirection direction) {
    viewport_width_ = std::max(finite_length(width) - vertical_bar_->thickness(), 0.0f);
    row_width_ = std::max(viewport_width_, least_row_width());
    horizontal_offset_ = std::min(horizontal_offset_, std::max(row_width_ - viewport_width_, 0.0f));
    flow_direction_ = direction;
    scroll_bar_->update(viewport_width_, row_width_, horizontal_offset_, direction, true);
}

float LazyViewport::viewport_height_in(float height) const noexcept {
    return std::max(height - scroll_bar_->thickness(), 0.0f);
}

void LazyViewport::place_rows(const Rect& content, const layout::LayoutContext& context) {
    arranged_ = content;
    arranged_context_ = context;
    const float viewport_height = viewport_height_in(content.height);
    const float bar = vertical_bar_->thickness();
    // The vertical bar sits on the trailing side: on the left in right-to-left flow.
    const bool mirrored = flow_direction_ == layout::FlowDirection::right_to_left;
    const Rect rows{content.x + (mirrored ? bar : 0.0f), content.y, viewport_width_, viewport_height};
    container_->arrange(rows, context);
    scroll_bar_->arrange({content.x, content.y + viewport_height, content.width, scroll_bar_->thickness()}, context);
    vertical_bar_->arrange({mirrored ? content.x : content.x + content.width - bar, content.y, bar, viewport_height},
                           context);
    const float moved = shift();
    visit_laid_out_rows([&](const LaidOutRow& row) {
        row.view->arrange({rows.x - moved, rows.y + row.top, row_width_, row.height}, context);
        return true;
    });
    visit_idle_rows([&](View& idle) { idle.arrange({rows.x, rows.y, 0, 0}, context); });
}

bool LazyViewport::update_vertical_bar(const RowExtent& extent, bool overflows) {
    const float before = vertical_bar_->thickness();
    // A viewport that holds every row shows a full thumb even when the rows' heights make the
    // estimate of what it holds fall short.
    const float viewport = overflows ? extent.viewport : std::max(extent.viewport, extent.content);
    vertical_bar_->update(viewport, extent.content, extent.offset, flow_direction_, overflows);
    return vertical_bar_->thickness() != before;
}

LazyViewport::RowExtent LazyViewport::extent_of(float rows, float anchor_row, const View* anchor, float offset,
                                                bool at_end, float height) const {
    RowExtent extent;
    extent.content = rows;
    float anchor_height = 0;
    visit_laid_out_rows([&](const LaidOutRow& row) {
        const float top = std::max(row.top, 0.0f);
        const float bottom = std::min(row.top + row.height, height);
        if (bottom > top) {
            extent.viewport += (bottom - top) / row.height;
        }
        anchor_height = row.view == anchor ? row.height : anchor_height;
        return true;
    });
    extent.offset = anchor_row + (anchor_height > 0 ? offset / anchor_height : 0.0f);
    if (at_end) {
        extent.offset = std::max(extent.content - extent.viewport, 0.0f);
    }
    return extent;
}

bool LazyViewport::relayout_now() {
    if (!arranged_) {
        return false;
    }
    // A copy: placing the rows records the rectangle again.
    const Rect content = *arranged_;
    lay_out(content.width, viewport_height_in(content.height), arranged_context_, true);
    place_rows(content, arranged_context_);
    return true;
}

std::size_t LazyViewport::rows_per_page() const {
    const float height = container_->bounds().height;
    std::size_t whole = 0;
    visit_laid_out_rows([&whole, height](const LaidOutRow& row) {
        if (row.top >= -visible_tolerance && row.top + row.height <= height + visible_tolerance) {
            ++whole;
        }
        return true;
    });
    return std::max<std::size_t>(whole, 1);
}

LazyViewport* LazyViewport::owner_of(const View& item) noexcept {
    View* const container = item.parent();
    auto* const owner = container != nullptr ? dynamic_cast<LazyViewport*>(container->parent()) : nullptr;
    return owner != nullptr && owner->container_ == container ? owner : nullptr;
}

View* LazyViewport::tab_stop_item() const {
    if (is_focused()) {
        return nullptr;
    }
    View* holder = nullptr;
    container_->for_each_child([&holder](View& item) {
        if (holder == nullptr && item.layout_params().visibility == layout::Visibility::visible && holds_focus(item)) {
            holder = &item;
        }
    });
    if (holder != nullptr) {
        return holder;
    }
    View* const current = current_item_view();
    if (current != nullptr && shows_in_view(*current)) {
        return current;
    }
    // The keyboard's row went out of view (the rows reordered or scrolled): the viewport stands
    // for it, and the keyboard arriving there brings it back (focus_return_target) rather than
    // choosing whichever row now shows first.
    return has_keyboard_item() ? nullptr : first_row_in_view();
}

bool LazyViewport::shows_in_view(const View& view) const {
    const View* item = &view;
    while (item->parent() != nullptr && item->parent() != container_) {
        item = item->parent();
    }
    const float height = container_->bounds().height;
    bool in_view = false;
    visit_laid_out_rows([&](const LaidOutRow& row) {
        in_view = row.view == item && row.top + row.height > visible_tolerance && row.top < height - visible_tolerance;
        return row.view != item;
    });
    return in_view;
}

View* LazyViewport::first_row_in_view() const {
    const float height = container_->bounds().height;
    View* whole = nullptr;
    View* partial = nullptr;
    visit_laid_out_rows([&](const LaidOutRow& row) {
        if (row.top + row.height <= visible_tolerance || row.top >= height - visible_tolerance) {
            return true;
        }
        partial = partial != nullptr ? partial : row.view;
        if (row.top >= -visible_tolerance && row.top + row.height <= height + visible_tolerance) {
            whole = row.view;
            return false;
        }
        return true;
    });
    return whole != nullptr ? whole : partial;
}

bool LazyViewport::admits_tab_stop(const View& item) {
    const LazyViewport* const owner = owner_of(item);
    return owner == nullptr || owner->tab_stop_item() == &item;
}

void LazyViewport::item_focus_gained(View& item, FocusOrigin origin) {
    if (LazyViewport* const owner = owner_of(item)) {
        owner->item_focused(item, origin);
    }
}

View* LazyViewport::focus_return_target() {
    if (View* const chosen = chosen_item_view()) {
        return chosen;
    }
    // The rows as they are now: a change of the data since the last pass dropped its bindings.
    relayout_now();
    View* const stop = tab_stop_item();
    return stop != nullptr ? stop : this;
}

bool LazyViewport::holds_focus(const View& view) {
    bool found = view.is_focused();
    if (!found) {
        view.for_each_child([&found](View& child) { found = found || holds_focus(child); });
    }
    return found;
}

bool LazyViewport::keep_focus_of(View& item, bool still_shown) {
    if (still_shown) {
        set_visibility(item, layout::Visibility::visible);
        return true;
    }
    request_focus(FocusOrigin::programmatic);
    return false;
}

bool LazyViewport::is_tab_stop() const {
    return tab_stop_item() == nullptr;
}

bool LazyViewport::is_hit_testable() const {
    return is_enabled();
}

void LazyViewport::draw_overlay(PaintContext& context) {
    ViewGroup::draw_overlay(context);
    draw_inset_focus_ring(context, *this);
}

float vertical_wheel_distance(const PointerEvent& event, float page) noexcept {
    return event.wheel_scroll.upright_distance(event.wheel_delta, page);
}

float horizontal_wheel_distance(const PointerEvent& event) noexcept {
    return static_cast<float>(event.wheel_scroll.characters) * LazyViewport::line_step * event.horizontal_wheel_delta;
}

bool LazyViewport::on_pointer(PointerEvent& event) {
    if (event.action == PointerAction::wheel) {
        if (!is_enabled()) {
            return false;
        }
        if (event.horizontal_wheel_delta != 0) {
            const float before = horizontal_offset_;
            set_horizontal_offset(horizontal_offset_ + horizontal_wheel_distance(event));
            return horizontal_offset_ != before;
        }
        const float delta = vertical_wheel_distance(event, container_->bounds().height);
        return delta != 0 && accepts_wheel(delta, !motion_->is_running()) && motion_->request(delta, animation_clock());
    }
    if (event.device == PointerDevice::mouse) {
        if (event.action == PointerAction::down) {
            cancel_motion();
            on_mouse_press();
        }
        return false;
    }
    return touch_drag_.follow(event, [this](float travel) { scroll_immediately(travel); });
}

bool LazyViewport::intercept_pointer(PointerEvent& event) {
    if (event.device == PointerDevice::mouse) {
        return false;
    }
    if (event.action == PointerAction::down) {
        cancel_motion();
    }
    return touch_drag_.takes_over(event);
}

}  // namespace detail
}  // namespace win32_ui::modern
