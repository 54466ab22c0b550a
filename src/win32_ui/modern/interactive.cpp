// Activation of interactive widgets by pointer, keys and accessibility, and slider values.
#include "win32_ui/modern/interactive.h"

#include <algorithm>
#include <cmath>

#include "win32_ui/modern/routing_scope.h"

namespace win32_ui::modern {

using ui::graphics::Point;
using ui::graphics::Size;

namespace {

constexpr float value_epsilon = 0.0001f;
constexpr float key_step = 0.05f;
constexpr float slider_margin = 8;  // DIPs at each end of the track the thumb centre cannot reach

View& root_of(View& view) {
    View* root = &view;
    while (root->parent() != nullptr) {
        root = root->parent();
    }
    return *root;
}

}  // namespace

Interactive::Interactive(WidgetRole role, InteractionKind kind, Size size_hint) : Widget(role, size_hint), kind_(kind) {
    set_clickable(true);
    set_focusable(true);
}

void Interactive::activate(InputOrigin origin) {
    if (!can_activate()) {
        return;
    }
    // The event's handlers may take the widget out of its tree: the scope keeps it alive.
    const RoutingScope routing;
    if (kind_ == InteractionKind::toggle) {
        View::set_checked(!is_checked());
    }
    invalidate();
    raise_activation(kind_ == InteractionKind::toggle ? EventKind::toggled : EventKind::invoked, origin);
}

void Interactive::raise_activation(EventKind kind, InputOrigin origin) {
    Event event;
    event.command_id = command_id();
    event.role = static_cast<std::uint32_t>(role());
    event.kind = kind;
    event.origin = origin;
    event.sender = this;
    event.checked = is_checked();
    event.value = value_;
    raise_event(event);
}

Interactive& Interactive::set_value(float value, InputOrigin origin, bool raise) {
    const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    if (std::abs(clamped - value_) < value_epsilon) {
        return *this;
    }
    value_ = clamped;
    invalidate();
    notify_semantics_changed();
    if (raise) {
        raise_activation(EventKind::value_changed, origin);
    }
    return *this;
}

Interactive& Interactive::set_checked(bool checked) {
    View::set_checked(checked);
    return *this;
}

Interactive& Interactive::set_activatable(bool activatable) {
    if (activatable != activatable_) {
        activatable_ = activatable;
        invalidate();
        notify_semantics_changed();
    }
    return *this;
}

Interactive& Interactive::set_command(std::optional<std::uint32_t> command) {
    if (command != command_) {
        command_ = command;
        invalidate_layout();
    }
    return *this;
}

Interactive& Interactive::set_focus_on_press(bool focus) {
    focus_on_press_ = focus;
    return *this;
}

bool Interactive::is_focusable() const {
    return View::is_focusable() && activatable_;
}

bool Interactive::is_hit_testable() const {
    return is_clickable() && is_enabled() && activatable_;
}

bool Interactive::hit_by(Point root_position) {
    HitTestResult hit;
    return root_of(*this).hit_test(root_position, hit) && hit.view == this;
}

bool Interactive::on_pointer(PointerEvent& event) {
    switch (event.action) {
    case PointerAction::down:
        if (tracked_pointer_) {
            return false;
        }
        tracked_pointer_ = event.pointer_id;
        set_pressed(true);
        if (focus_on_press_) {
            request_focus(FocusOrigin::pointer);
        }
        if (kind_ == InteractionKind::slider) {
            drag_slider(event.local_position.x, InputOrigin::pointer);
        }
        return true;
    case PointerAction::move:
        if (tracked_pointer_ != event.pointer_id) {
            return false;
        }
        if (kind_ == InteractionKind::slider) {
            drag_slider(event.local_position.x, InputOrigin::pointer);
        }
        return true;
    case PointerAction::up:
        if (tracked_pointer_ != event.pointer_id) {
            return false;
        }
        tracked_pointer_.reset();
        set_pressed(false);
        if (kind_ != InteractionKind::slider && hit_by(event.position)) {
            activate(InputOrigin::pointer);
        }
        return true;
    case PointerAction::cancel:
        if (tracked_pointer_ != event.pointer_id) {
            return false;
        }
        tracked_pointer_.reset();
        set_pressed(false);
        return true;
    default: return false;
    }
}

void Interactive::drag_slider(float x, InputOrigin origin) {
    if (kind_ != InteractionKind::slider || !can_activate()) {
        return;
    }
    const float travel = std::max(bounds().width - 2 * slider_margin, 1.0f);
    float t = std::clamp((x - slider_margin) / travel, 0.0f, 1.0f);
    if (std::isnan(t)) {
        return;
    }
    if (flow_direction() == layout::FlowDirection::right_to_left) {
        t = 1 - t;
    }
    set_value(t, origin, true);
}

bool Interactive::on_key(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down || event.modifiers != 0 || !can_activate()) {
        return false;
    }
    if (kind_ == InteractionKind::slider) {
        const float forward = flow_direction() == layout::FlowDirection::right_to_left ? -key_step : key_step;
        float step = 0;
        switch (event.key) {
        case Key::up: step = key_step; break;
        case Key::down: step = -key_step; break;
        case Key::right: step = forward; break;
        case Key::left: step = -forward; break;
        default: return false;
        }
        set_value(value_ + step, InputOrigin::keyboard, true);
        return true;
    }
    // As in Windows dialogs, Enter presses a push button only: on a check box or a radio
    // button it is left to the dialog, whose default button it presses.
    if (event.key == Key::space || (event.key == Key::enter && role() == WidgetRole::button)) {
        if (!is_auto_repeat(event)) {
            activate(InputOrigin::keyboard);
        }
        return true;
    }
    return false;
}

void Interactive::describe_semantics(Semantics& semantics) const {
    Widget::describe_semantics(semantics);
    semantics.enabled = can_activate();
    switch (kind_) {
    case InteractionKind::invoke: semantics.add_actions(semantics_action::invoke); break;
    case InteractionKind::toggle:
        semantics.toggle_state = is_checked();
        semantics.add_actions(semantics_action::toggle);
        break;
    case InteractionKind::slider:
        semantics.has_range = true;
        semantics.range_minimum = 0;
        semantics.range_maximum = 1;
        semantics.range_value = value_;
        semantics.range_step = key_step;
        semantics.add_actions(semantics_action::set_range_value);
        break;
    }
}

bool Interactive::perform_semantics_action(const SemanticsActionRequest& request) {
    if (!can_activate()) {
        return false;
    }
    if ((request.action == semantics_action::invoke && kind_ == InteractionKind::invoke) ||
        (request.action == semantics_action::toggle && kind_ == InteractionKind::toggle)) {
        activate(InputOrigin::accessibility);
        return true;
    }
    if (request.action == semantics_action::set_range_value && kind_ == InteractionKind::slider &&
        std::isfinite(request.value)) {
        set_value(static_cast<float>(request.value), InputOrigin::accessibility, true);
        return true;
    }
    return Widget::perform_semantics_action(request);
}

Toggle::Toggle(Size size_hint) : Interactive(WidgetRole::switch_control, InteractionKind::toggle, size_hint) {}

Slider::Slider(Size size_hint) : Interactive(WidgetRole::slider, InteractionKind::slider, size_hint) {}

Field::Field(Size size_hint) : Interactive(WidgetRole::edit, InteractionKind::invoke, size_hint) {}

Field& Field::set_element_value(bool value) {
    if (value != element_value_) {
        element_value_ = value;
        invalidate_layout();
        invalidate();
        notify_semantics_changed();
    }
    return *this;
}

Field& Field::set_element_kind(std::uint32_t kind) {
    if (kind != element_kind_) {
        element_kind_ = kind;
        invalidate_layout();
        invalidate();
    }
    return *this;
}

}  // namespace win32_ui::modern
