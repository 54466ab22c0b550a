// The view: state and interaction progress, coordinates, painting, pointer dispatch, routed
// events, context requests, focus and semantics.
#include "win32_ui/modern/view.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/routing_scope.h"

namespace win32_ui::modern {

using ui::graphics::Point;
using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;
using ui::graphics::Transform;
namespace drawable_state = ui::graphics::drawable_state;

namespace {

std::atomic<std::uint64_t> next_view_id{1};

constexpr float visual_slack = 4;  // DIPs around the bounds that every repaint covers

// The slots of the interaction progress, with the state bit and the animation each follows.
struct ProgressSlot {
    DrawableState bit;
    std::chrono::milliseconds duration;
};
constexpr std::array<ProgressSlot, 4> progress_slot_table{{
    {drawable_state::hovered, std::chrono::milliseconds(100)},
    {drawable_state::pressed, std::chrono::milliseconds(70)},
    {drawable_state::checked, std::chrono::milliseconds(130)},
    {drawable_state::selected, std::chrono::milliseconds(130)},
}};
constexpr std::uint64_t progress_property_base = 0x494E5400;  // one animation property per slot

bool is_finite(const Transform& t) noexcept {
    return std::isfinite(t.m11) && std::isfinite(t.m12) && std::isfinite(t.m21) && std::isfinite(t.m22) &&
           std::isfinite(t.dx) && std::isfinite(t.dy);
}

float origin_fraction(float fraction) noexcept {
    return std::isfinite(fraction) ? fraction : 0.5f;
}

}  // namespace

Rect united(const Rect& a, const Rect& b) noexcept {
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    const float right = std::max(a.x + a.width, b.x + b.width);
    const float bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

Rect intersected(const Rect& a, const Rect& b) noexcept {
    const float left = std::max(a.x, b.x);
    const float top = std::max(a.y, b.y);
    const float right = std::min(a.x + a.width, b.x + b.width);
    const float bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

Rect transform_bounds(const Rect& rect, const Transform& transform, float margin) noexcept {
    const float left = rect.x - margin;
    const float top = rect.y - margin;
    const float right = rect.x + rect.width + margin;
    const float bottom = rect.y + rect.height + margin;
    const std::array<Point, 4> corners{transform.apply({left, top}), transform.apply({right, top}),
                                       transform.apply({left, bottom}), transform.apply({right, bottom})};
    float min_x = corners[0].x;
    float max_x = corners[0].x;
    float min_y = corners[0].y;
    float max_y = corners[0].y;
    for (const Point& corner : corners) {
        min_x = std::min(min_x, corner.x);
        max_x = std::max(max_x, corner.x);
        min_y = std::min(min_y, corner.y);
        max_y = std::max(max_y, corner.y);
    }
    return {min_x, min_y, max_x - min_x, max_y - min_y};
}

View::View() : id_(next_view_id.fetch_add(1, std::memory_order_relaxed)) {}

View::~View() {
    if (host_ == nullptr) {
        return;
    }
    host_->view_detached(*this);
    if (ui::animation::AnimationClock* clock = host_->animation_clock()) {
        clock->cancel_animations_for(this, false);
    }
}

void View::attach_host(ViewHost* host) {
    if (host == host_) {
        return;
    }
    if (host_ != nullptr) {
        host_->view_detached(*this);
        if (ui::animation::AnimationClock* clock = host_->animation_clock()) {
            clock->cancel_animations_for(this, true);
        }
    }
    progress_animations_.fill(0);
    // The old host forgot the pointers over the view and its focus without telling it.
    hovering_pointers_.clear();
    focused_ = false;
    reset_interaction_progress();
    host_ = host;
    for_each_child([host](View& child) { child.attach_host(host); });
}

ui::animation::AnimationClock* View::animation_clock() const {
    return host_ != nullptr ? host_->animation_clock() : nullptr;
}

void View::for_each_child(const std::function<void(View&)>&) const {}

void View::set_layout_params(const layout::LayoutParams& params) {
    if (host_ != nullptr && layout_params().visibility == layout::Visibility::visible) {
        invalidate();  // where it shows now: hidden or collapsed, it leaves that place
    }
    LayoutNode::set_layout_params(params);
    if (host_ != nullptr) {
        if (params.visibility == layout::Visibility::visible) {
            invalidate();  // shown again in place, its bounds may not change
        }
        host_->invalidate_layout();
        host_->semantics_changed();
    }
}

void View::set_padding(const ui::graphics::Thickness& padding) {
    if (padding == layout_params().padding) {
        return;
    }
    layout::LayoutParams params = layout_params();
    params.padding = padding;
    set_layout_params(params);
}

void View::invalidate_layout() {
    invalidate_measure();
    if (host_ != nullptr) {
        // A layout pass repaints only what it moves: what the view shows now may change in
        // place (a new text in a cell of fixed width), so its pixels are repainted too.
        invalidate();
        host_->invalidate_layout();
    }
}

void View::on_bounds_changed(const Rect& previous) {
    if (host_ == nullptr || layout_params().visibility != layout::Visibility::visible) {
        return;
    }
    const Transform to_root = transform_to_root();
    for (const Rect& area : {previous, bounds()}) {
        if (area.width > 0 && area.height > 0) {
            repaint_in_root(transform_bounds(area, to_root, visual_slack));
        }
    }
}

void View::repaint_in_root(Rect area) const {
    // What a clipping ancestor cuts off is never drawn, so it is never repainted: a row
    // scrolled past the edge of its list leaves the views beyond that edge alone.
    for (const View* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
        if (ancestor->clip_to_bounds_) {
            area = intersected(area, ancestor->bounds_in_root());
            if (!(area.width > 0) || !(area.height > 0)) {
                return;
            }
        }
    }
    host_->invalidate_rect(area);
}

void View::paint(PaintContext& context) {
    if (layout_params().visibility != layout::Visibility::visible || opacity_ <= 0) {
        return;
    }
    if (!paints_outside_bounds() && !context.intersects_dirty(*this)) {
        return;
    }
    ui::graphics::Canvas& canvas = context.canvas();
    canvas.save();
    const PaintSave saved = context.enter(*this);
    draw_background(context);
    draw_content(context);
    draw_children(context);
    draw_overlay(context);
    context.leave(saved);
    canvas.restore();
}

void View::invalidate() {
    if (host_ != nullptr) {
        repaint_in_root(visual_bounds_in_root());
    }
}

void View::set_clip_to_bounds(bool clip) {
    if (clip == clip_to_bounds_) {
        return;
    }
    invalidate();
    clip_to_bounds_ = clip;
    invalidate();
}

void View::set_transform(const Transform& transform) {
    const Transform stored = is_finite(transform) ? transform : Transform::identity();
    if (stored == transform_) {
        return;
    }
    invalidate();
    transform_ = stored;
    invalidate();
}

void View::set_transform_origin(Point origin) {
    if (origin == transform_origin_) {
        return;
    }
    invalidate();
    transform_origin_ = origin;
    invalidate();
}

void View::set_opacity(float opacity) {
    if (opacity == opacity_ || (std::isnan(opacity) && std::isnan(opacity_))) {
        return;
    }
    opacity_ = opacity;
    invalidate();
}

View& View::set_enabled(bool enabled) {
    if (enabled == enabled_) {
        return *this;
    }
    const DrawableState previous = drawable_state();
    enabled_ = enabled;
    if (!enabled) {
        pressed_ = false;
    }
    update_state(previous);
    notify_semantics_changed();
    return *this;
}

bool View::change_state_flag(bool& flag, bool value) {
    if (flag == value) {
        return false;
    }
    const DrawableState previous = drawable_state();
    flag = value;
    update_state(previous);
    return true;
}

void View::set_pressed(bool pressed) {
    change_state_flag(pressed_, pressed);
}

void View::set_checked(bool checked) {
    if (change_state_flag(checked_, checked)) {
        notify_semantics_changed();
    }
}

View& View::set_selected(bool selected) {
    if (change_state_flag(selected_, selected)) {
        notify_semantics_changed();
    }
    return *this;
}

void View::set_focus_visible(bool focused) {
    if (change_state_flag(focused_, focused)) {
        notify_semantics_changed();
    }
}

View& View::set_focusable(bool focusable) {
    if (focusable != focusable_) {
        focusable_ = focusable;
        notify_semantics_changed();
    }
    return *this;
}

View& View::set_clickable(bool clickable) {
    if (clickable != clickable_) {
        clickable_ = clickable;
        notify_semantics_changed();
    }
    return *this;
}

DrawableState View::drawable_state() const noexcept {
    DrawableState state = 0;
    state |= enabled_ ? drawable_state::enabled : 0;
    state |= pressed_ ? drawable_state::pressed : 0;
    state |= is_hovered() ? drawable_state::hovered : 0;
    state |= focused_ ? drawable_state::focused : 0;
    state |= checked_ ? drawable_state::checked : 0;
    state |= selected_ ? drawable_state::selected : 0;
    return state;
}

View& View::set_interaction_animations(bool animate) {
    if (animate != interaction_animations_) {
        interaction_animations_ = animate;
        cancel_interaction_animations();
        reset_interaction_progress();
        invalidate();
    }
    return *this;
}

float View::interaction_progress(DrawableState bit) const noexcept {
    for (std::size_t slot = 0; slot < progress_slots; ++slot) {
        if (progress_slot_table[slot].bit == bit) {
            return progress_[slot];
        }
    }
    return 0;
}

void View::update_state(DrawableState previous) {
    const DrawableState current = drawable_state();
    if (current == previous) {
        return;
    }
    update_interaction_progress(previous, current);
    on_state_changed(previous, current);
    invalidate();
}

void View::update_interaction_progress(DrawableState previous, DrawableState current) {
    ui::animation::AnimationClock* clock = animation_clock();
    if ((current & drawable_state::enabled) == 0) {
        cancel_interaction_animations();
        reset_interaction_progress();
        return;
    }
    const bool animate = interaction_animations_ && clock != nullptr && clock->animations_enabled();
    for (std::size_t slot = 0; slot < progress_slots; ++slot) {
        const DrawableState bit = progress_slot_table[slot].bit;
        if (((previous ^ current) & bit) == 0) {
            continue;
        }
        if (clock != nullptr && progress_animations_[slot] != 0) {
            clock->cancel_animation(progress_animations_[slot]);
        }
        progress_animations_[slot] = 0;
        const float target = (current & bit) != 0 ? 1.0f : 0.0f;
        if (!animate) {
            progress_[slot] = target;
            continue;
        }
        const ui::animation::AnimationSpec spec{progress_slot_table[slot].duration, std::chrono::nanoseconds(0),
                                                ui::animation::Easing::ease_out, false};
        // The view removes its animations from the clock before it goes, so `this` outlives them.
        progress_animations_[slot] = clock->animate_float_for(
            this, progress_property_base + slot, progress_[slot], target, spec,
            [this, slot](float value) {
                progress_[slot] = value;
                invalidate();
            },
            {}, std::chrono::steady_clock::now());
        if (progress_animations_[slot] == 0) {
            progress_[slot] = target;
        }
    }
}

void View::cancel_interaction_animations() {
    ui::animation::AnimationClock* clock = animation_clock();
    for (std::uint64_t& id : progress_animations_) {
        if (clock != nullptr && id != 0) {
            clock->cancel_animation(id);
        }
        id = 0;
    }
}

bool View::slot_flag(std::size_t slot) const noexcept {
    switch (slot) {
    case 0: return is_hovered();
    case 1: return pressed_;
    case 2: return checked_;
    default: return selected_;
    }
}

void View::reset_interaction_progress() noexcept {
    for (std::size_t slot = 0; slot < progress_slots; ++slot) {
        progress_[slot] = slot_flag(slot) ? 1.0f : 0.0f;
    }
}

Transform View::local_transform() const {
    if (transform_ == Transform::identity()) {
        return transform_;
    }
    const Rect& box = bounds();
    const float pivot_x = box.x + box.width * origin_fraction(transform_origin_.x);
    const float pivot_y = box.y + box.height * origin_fraction(transform_origin_.y);
    return Transform::multiply(Transform::multiply(Transform::translation(-pivot_x, -pivot_y), transform_),
                               Transform::translation(pivot_x, pivot_y));
}

Transform View::transform_to_root() const {
    Transform mapping = local_transform();
    for (const View* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
        mapping = Transform::multiply(mapping, ancestor->local_transform());
    }
    return mapping;
}

Point View::to_local(Point root_position) const {
    const std::optional<Transform> inverse = transform_to_root().invert();
    if (!inverse) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {inf, inf};
    }
    const Point mapped = inverse->apply(root_position);
    return {mapped.x - bounds().x, mapped.y - bounds().y};
}

Rect View::bounds_in_root() const {
    return transform_bounds(bounds(), transform_to_root(), 0);
}

Rect View::visual_bounds_in_root() const {
    Rect visual = transform_bounds(bounds(), transform_to_root(), visual_slack);
    if (!clip_to_bounds_) {
        for_each_child([&visual](View& child) {
            if (child.layout_params().visibility == layout::Visibility::visible) {
                visual = united(visual, child.visual_bounds_in_root());
            }
        });
    }
    return visual;
}

bool View::is_focusable() const {
    return enabled_ && focusable_ && layout_params().visibility == layout::Visibility::visible;
}

bool View::in_tab_order() const {
    return true;
}

bool View::is_tab_stop() const {
    return true;
}

bool View::is_hit_testable() const {
    return enabled_ && clickable_;
}

bool View::hit_test(Point position, HitTestResult& result) {
    if (layout_params().visibility != layout::Visibility::visible || !is_hit_testable()) {
        return false;
    }
    const Point local = to_local(position);
    const bool inside = std::isfinite(local.x) && std::isfinite(local.y) && local.x >= 0 && local.x < bounds().width &&
                        local.y >= 0 && local.y < bounds().height;
    if (!inside) {
        return false;
    }
    result.view = this;
    result.path.assign(1, this);
    return true;
}

CursorKind View::cursor_at(Point) const {
    return enabled_ && clickable_ ? CursorKind::hand : CursorKind::arrow;
}

bool View::dispatch_pointer_event(PointerEvent& event) {
    const RoutingScope routing;
    if (event.action == PointerAction::enter || event.action == PointerAction::leave) {
        const DrawableState previous = drawable_state();
        std::erase(hovering_pointers_, event.pointer_id);
        if (event.action == PointerAction::enter) {
            hovering_pointers_.push_back(event.pointer_id);
        }
        update_state(previous);
    }
    View* const saved_current = event.current;
    const Point saved_local = event.local_position;
    event.current = this;
    event.local_position = to_local(event.position);
    // From here on only the event is touched: on_pointer may have taken this view out of its tree.
    const bool handled = event.handled || on_pointer(event);
    event.current = saved_current;
    event.local_position = saved_local;
    if (!handled) {
        return false;
    }
    event.handled = true;
    if (event.target == nullptr) {
        event.target = this;
    }
    return true;
}

void View::request_disallow_intercept(bool disallow) {
    if (parent_ != nullptr) {
        parent_->request_disallow_intercept(disallow);
    }
}

bool View::on_key(KeyEvent&) {
    return false;
}

void View::on_focus_taken(FocusOrigin) {}

View* View::focus_place_keeper() {
    View* keeper = this;
    for (View* at = parent_; at != nullptr; at = at->parent_) {
        if (View* const kept_by = at->focus_place_keeper_of_descendants()) {
            keeper = kept_by;
        }
    }
    return keeper;
}

View* View::focus_return_target() {
    return this;
}

void View::bring_into_view() {}

View* View::focus_place_keeper_of_descendants() {
    return nullptr;
}

View& View::add_event_handler(EventKind kind, EventHandler handler) {
    return add_event_handler(kind, RoutingPhase::at_target, std::move(handler));
}

View& View::add_event_handler(EventKind kind, RoutingPhase phase, EventHandler handler) {
    event_handlers_.push_back({kind, phase, std::move(handler)});
    return *this;
}

void View::raise_event(Event& event) {
    if (host_ == nullptr) {
        return;
    }
    if (event.sender == nullptr) {
        event.sender = this;
    }
    host_->dispatch_event(event);
}

void View::invoke_event_handlers(Event& event) {
    const RoutingScope routing;
    std::vector<EventHandler> matching;
    for (const PhasedEventHandler& entry : event_handlers_) {
        if (entry.kind == event.kind && entry.phase == event.phase && entry.handler) {
            matching.push_back(entry.handler);
        }
    }
    // A handler may remove this view from its tree: nothing below reads a member.
    for (const EventHandler& handler : matching) {
        if (event.handled) {
            break;
        }
        handler(event);
    }
}

View& View::add_key_handler(KeyHandler handler) {
    return add_key_handler(RoutingPhase::tunnel, std::move(handler));
}

View& View::add_key_handler(RoutingPhase phase, KeyHandler handler) {
    key_handlers_.push_back({phase, std::move(handler)});
    return *this;
}

void View::invoke_key_handlers(KeyEvent& event, RoutingPhase phase) {
    const RoutingScope routing;
    std::vector<KeyHandler> matching;
    for (const PhasedKeyHandler& entry : key_handlers_) {
        if (entry.phase == phase && entry.handler) {
            matching.push_back(entry.handler);
        }
    }
    for (const KeyHandler& handler : matching) {
        if (event.handled) {
            break;
        }
        handler(event);
    }
}

View& View::set_context_handler(ContextHandler handler) {
    context_handler_ = std::move(handler);
    return *this;
}

bool View::dispatch_context_request(PointerEvent& event) {
    const RoutingScope routing;
    if (!enabled_ || !context_handler_) {
        return false;
    }
    event.current = this;
    event.local_position = to_local(event.position);
    if (focusable_) {
        request_focus(event.device == PointerDevice::keyboard ? FocusOrigin::keyboard : FocusOrigin::pointer);
    }
    // A copy, so that the handler may replace itself.
    const ContextHandler handler = context_handler_;
    if (!handler(event)) {
        return false;
    }
    event.handled = true;
    event.target = this;
    return true;
}

bool View::request_focus(FocusOrigin origin) {
    return host_ != nullptr && host_->request_focus(this, origin);
}

Semantics View::semantics() const {
    Semantics semantics;
    semantics.enabled = enabled_;
    semantics.focusable = focusable_;
    semantics.focused = focused_;
    semantics.selected = selected_;
    if (focusable_) {
        semantics.add_actions(semantics_action::focus);
    }
    // The description comes first, so that a widget can add its own help (a shortcut) to it.
    semantics.help_text = accessible_description_;
    describe_semantics(semantics);
    if (accessible_name_) {
        semantics.name = *accessible_name_;
    }
    if (semantics_included_) {
        semantics.included = *semantics_included_;
    }
    return semantics;
}

bool View::invoke_semantics_action(const SemanticsActionRequest& request) {
    if (request.action != 0 && !semantics().has_action(request.action)) {
        return false;
    }
    return perform_semantics_action(request);
}

void View::set_accessible_name(std::wstring name) {
    if (accessible_name_ == name) {
        return;
    }
    accessible_name_ = std::move(name);
    notify_semantics_changed();
}

void View::set_accessible_description(std::wstring description) {
    if (description == accessible_description_) {
        return;
    }
    accessible_description_ = std::move(description);
    notify_semantics_changed();
}

View& View::set_semantics_included(bool included) {
    semantics_included_ = included;
    notify_semantics_changed();
    return *this;
}

void View::notify_semantics_changed() {
    if (host_ != nullptr) {
        host_->semantics_changed();
    }
}

void View::set_tooltip(std::wstring tooltip) {
    tooltip_ = std::move(tooltip);
}

void View::set_style_scope(std::shared_ptr<const ui::graphics::StyleScope> scope) {
    if (scope == style_scope_) {
        return;
    }
    style_scope_ = std::move(scope);
    invalidate();
}

template <typename Value>
std::optional<Value> View::find_override(std::optional<Value> (ui::graphics::StyleScope::*find)(std::uint64_t) const,
                                         std::uint64_t token) const {
    for (const View* view = this; view != nullptr; view = view->parent_) {
        if (view->style_scope_) {
            if (std::optional<Value> value = (*view->style_scope_.*find)(token)) {
                return value;
            }
        }
    }
    return std::nullopt;
}

std::optional<ui::graphics::Color> View::find_color_override(std::uint64_t token) const {
    return find_override(&ui::graphics::StyleScope::find_color, token);
}

std::optional<float> View::find_metric_override(std::uint64_t token) const {
    return find_override(&ui::graphics::StyleScope::find_metric, token);
}

Size View::measure_override(const SizeConstraints& constraints, const layout::LayoutContext&) {
    return constraints.constrain({0, 0});
}

void View::arrange_override(const Rect&, const layout::LayoutContext&) {}

void View::draw_background(PaintContext&) {}
void View::draw_content(PaintContext&) {}
void View::draw_children(PaintContext&) {}
void View::draw_overlay(PaintContext&) {}

bool View::paints_outside_bounds() const {
    return false;
}

void View::on_state_changed(DrawableState, DrawableState) {}

void View::describe_semantics(Semantics&) const {}

bool View::perform_semantics_action(const SemanticsActionRequest& request) {
    if (request.action == semantics_action::focus) {
        return request_focus(FocusOrigin::programmatic);
    }
    return false;
}

bool View::on_pointer(PointerEvent& event) {
    if (!clickable_) {
        return false;
    }
    return event.action != PointerAction::wheel && event.action != PointerAction::enter &&
           event.action != PointerAction::leave;
}

}  // namespace win32_ui::modern
