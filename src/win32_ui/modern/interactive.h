// The widgets a user acts on: pointer press and release, Enter and Space, arrow keys and
// accessibility requests become one routed event carrying the widget's command id. Invoke
// widgets (buttons), toggles (check boxes) and sliders (a value from 0 to 1) share it.
#pragma once

#include <cstdint>
#include <optional>

#include "win32_ui/modern/widget.h"

namespace win32_ui::modern {

enum class InteractionKind : std::uint32_t {
    invoke = 0,
    toggle = 1,
    slider = 2,
};

// Clickable and focusable from construction. A widget that is not activatable (the command
// behind it cannot run now) is neither hit nor focused, ignores input and draws disabled.
// One pointer at a time drives a press. Owned by its parent group; UI thread only.
class Interactive : public Widget {
public:
    Interactive(WidgetRole role, InteractionKind kind, ui::graphics::Size size_hint);

    // Nothing unless it can activate. A toggle flips its checked flag first; then the widget
    // repaints and raises toggled (toggles) or invoked (the others). The event's handlers may
    // destroy the widget.
    void activate(InputOrigin origin);
    // Raises an event of the kind with the widget's command id, role, checked flag and value.
    void raise_activation(EventKind kind, InputOrigin origin);
    // Clamped to 0..1; a change below 0.0001 does nothing. Repaints, reports a semantics
    // change and, with `raise`, raises value changed.
    Interactive& set_value(float value, InputOrigin origin, bool raise);
    Interactive& set_checked(bool checked);
    Interactive& set_activatable(bool activatable);

    InteractionKind kind() const noexcept { return kind_; }
    float value() const noexcept { return value_; }
    bool is_activatable() const noexcept { return activatable_; }
    bool can_activate() const noexcept { return is_enabled() && activatable_; }
    // The host's own command binding: the host makes the widget activatable only while its
    // command can run, and runs the command when the widget is invoked. Changing it asks the
    // host for a layout pass, where activatability is decided.
    Interactive& set_command(std::optional<std::uint32_t> command);
    std::optional<std::uint32_t> command() const noexcept { return command_; }
    // False leaves the keyboard focus where it is when the pointer presses the widget, as the
    // buttons of a Windows menu bar or toolbar do; the keyboard can still focus it.
    Interactive& set_focus_on_press(bool focus);

    bool is_focusable() const override;
    bool is_hit_testable() const override;
    bool on_key(KeyEvent& event) override;

protected:
    void describe_semantics(Semantics& semantics) const override;
    bool perform_semantics_action(const SemanticsActionRequest& request) override;
    bool on_pointer(PointerEvent& event) override;

private:
    // Sets a slider's value from a pointer at local x: 8 DIPs of travel margin at each end,
    // mirrored right to left.
    void drag_slider(float x, InputOrigin origin);
    bool hit_by(ui::graphics::Point root_position);

    InteractionKind kind_;
    float value_ = 0;  // 0..1; sliders only
    bool activatable_ = true;
    bool focus_on_press_ = true;
    std::optional<std::uint32_t> command_;
    std::optional<std::uint32_t> tracked_pointer_;  // the pointer whose press is in progress
};

// An on/off switch.
class Toggle : public Interactive {
public:
    explicit Toggle(ui::graphics::Size size_hint = {});
};

// A value from 0 to 1, dragged with the pointer or stepped by 0.05 with the arrow keys.
class Slider : public Interactive {
public:
    explicit Slider(ui::graphics::Size size_hint = {});
};

// An editable element of a form: what it holds (a yes/no value) and which element it is.
class Field : public Interactive {
public:
    explicit Field(ui::graphics::Size size_hint = {});

    Field& set_element_value(bool value);         // relayout, repaint, semantics change
    Field& set_element_kind(std::uint32_t kind);  // relayout, repaint
    bool element_value() const noexcept { return element_value_; }
    std::uint32_t element_kind() const noexcept { return element_kind_; }

private:
    bool element_value_ = false;
    std::uint32_t element_kind_ = 0;
};

}  // namespace win32_ui::modern
