// Interactive widgets and the check box: activation by pointer, keys and accessibility,
// slider values, and the check box's measure and look.
#include "win32_ui/modern/interactive.h"

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "widget_stage.h"
#include "win32_ui/modern/check_box.h"

namespace win32_ui::modern {
namespace {

using testing::key_down;
using testing::PaintOptions;
using testing::request_of;
using testing::WidgetStage;
using ui::graphics::CanvasRect;
using ui::graphics::PaletteColor;
using ui::graphics::Point;
using ui::graphics::Size;
using vantrel::testing::CanvasOp;

PointerEvent pointer(PointerAction action, Point position, std::uint32_t id = 1) {
    PointerEvent event;
    event.action = action;
    event.pointer_id = id;
    event.position = position;
    event.local_position = position;
    event.buttons = pointer_button::primary;
    return event;
}

// A check box at {20, 20, 160, 32} on a stage that records every command event.
class CheckBoxTest : public ::testing::Test {
protected:
    CheckBoxTest() {
        box = stage.place(std::make_unique<CheckBox>(42, L"Show ports", false), {20, 20, 160, 32});
        stage.host.on_command([this](Event& event) { events.push_back(event); });
    }

    void press_at(Point down, Point up) {
        PointerEvent press = pointer(PointerAction::down, down);
        stage.host.dispatch_pointer(press);
        PointerEvent move = pointer(PointerAction::move, up);
        stage.host.dispatch_pointer(move);
        PointerEvent release = pointer(PointerAction::up, up);
        stage.host.dispatch_pointer(release);
    }

    WidgetStage stage;
    CheckBox* box = nullptr;
    std::vector<Event> events;
};

TEST_F(CheckBoxTest, PressingAndReleasingTogglesOnceWithTheNewState) {
    press_at({30, 30}, {40, 35});
    EXPECT_TRUE(box->is_checked());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::toggled);
    EXPECT_EQ(events[0].command_id, 42u);
    EXPECT_EQ(events[0].role, static_cast<std::uint32_t>(WidgetRole::check_box));
    EXPECT_EQ(events[0].origin, InputOrigin::pointer);
    EXPECT_TRUE(events[0].checked);
    EXPECT_FALSE(box->is_pressed());
    EXPECT_EQ(stage.host.focused_view(), box);
}

TEST_F(CheckBoxTest, PressingMovingOffAndReleasingDoesNotToggle) {
    press_at({30, 30}, {300, 200});
    EXPECT_FALSE(box->is_checked());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(box->is_pressed());
}

TEST_F(CheckBoxTest, ASecondPointerIsIgnoredWhileAPressIsInProgress) {
    PointerEvent first = pointer(PointerAction::down, {30, 30}, 1);
    EXPECT_TRUE(stage.host.dispatch_pointer(first));
    PointerEvent second = pointer(PointerAction::down, {30, 30}, 2);
    PointerEvent second_up = pointer(PointerAction::up, {30, 30}, 2);
    stage.host.dispatch_pointer(second);
    stage.host.dispatch_pointer(second_up);
    EXPECT_TRUE(events.empty());
    PointerEvent cancel = pointer(PointerAction::cancel, {30, 30}, 1);
    stage.host.dispatch_pointer(cancel);
    EXPECT_FALSE(box->is_pressed());
    EXPECT_TRUE(events.empty());
}

// As in Windows dialogs, Enter on a check box is left to the dialog's default button.
TEST_F(CheckBoxTest, SpaceTogglesAndEnterAndModifiedKeysDoNot) {
    ASSERT_TRUE(box->request_focus(FocusOrigin::keyboard));
    const struct {
        Key key;
        KeyModifiers modifiers;
        bool toggles;
    } cases[] = {
        {Key::space, 0, true},     {Key::space, key_modifier::shift, false},
        {Key::enter, 0, false},    {Key::enter, key_modifier::ctrl, false},
        {Key::letter_a, 0, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.key));
        const bool before = box->is_checked();
        events.clear();
        KeyEvent event = key_down(test.key, test.modifiers);
        EXPECT_EQ(stage.host.dispatch_key(event), test.toggles);
        EXPECT_EQ(box->is_checked(), before != test.toggles);
        ASSERT_EQ(events.size(), test.toggles ? 1u : 0u);
        if (test.toggles) {
            EXPECT_EQ(events[0].origin, InputOrigin::keyboard);
        }
    }
}

TEST_F(CheckBoxTest, ANotActivatableBoxIsNeitherFocusedNorHitAndDrawsItsLabelDisabled) {
    box->set_activatable(false);
    EXPECT_FALSE(box->is_focusable());
    EXPECT_FALSE(box->request_focus(FocusOrigin::keyboard));
    press_at({30, 30}, {30, 30});
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(box->invoke_semantics_action(request_of(semantics_action::toggle)));
    EXPECT_FALSE(box->semantics().enabled);
    EXPECT_EQ(stage.paint().calls_of(CanvasOp::draw_text)[0].color, stage.color(PaletteColor::text_disabled));
}

TEST_F(CheckBoxTest, AnAccessibilityToggleTogglesAndCountsAsAccessibility) {
    EXPECT_TRUE(box->invoke_semantics_action(request_of(semantics_action::toggle)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].origin, InputOrigin::accessibility);
    const Semantics semantics = box->semantics();
    EXPECT_EQ(semantics.toggle_state, true);
    EXPECT_TRUE(semantics.has_action(semantics_action::toggle));
}

TEST_F(CheckBoxTest, CheckedChangedHandlersAccumulate) {
    std::vector<bool> seen;
    box->on_checked_changed([&seen](bool checked) { seen.push_back(checked); });
    box->on_checked_changed([&seen](bool checked) { seen.push_back(!checked); });
    box->activate(InputOrigin::keyboard);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(CheckBoxTest, MeasuresTheBoxBesideItsLabel) {
    CheckBox empty(1, L"", false);
    EXPECT_EQ(empty.measure({0, 0, 1000, 1000}, {}), (Size{28, 32}));
    CheckBox labelled(1, L"MW%", false);
    EXPECT_EQ(labelled.measure({0, 0, 1000, 1000}, {}), (Size{62.5f, 32}));
}

TEST_F(CheckBoxTest, TheMarkShowsOnlyPastHalfTheCheckedFadeAndTheBoxFollowsIt) {
    box->set_checked(true);
    const auto& starting = stage.paint();
    EXPECT_TRUE(starting.calls_of(CanvasOp::draw_line).empty());
    EXPECT_EQ(starting.calls_of(CanvasOp::fill_rounded_rect)[0].color, stage.color(PaletteColor::surface));
    EXPECT_EQ(starting.calls_of(CanvasOp::stroke_rounded_rect)[0].color, stage.color(PaletteColor::border_strong));

    stage.host.clock().tick(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    const auto& checked = stage.paint();
    const auto fills = checked.calls_of(CanvasOp::fill_rounded_rect);
    EXPECT_EQ(fills[0].color, stage.color(PaletteColor::accent));
    EXPECT_EQ(fills[0].rect, (CanvasRect{20, 26, 40, 46}));
    EXPECT_EQ(checked.calls_of(CanvasOp::stroke_rounded_rect)[0].color, stage.color(PaletteColor::accent));
    const auto lines = checked.calls_of(CanvasOp::draw_line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rect, (CanvasRect{25, 36, 29, 40}));
    EXPECT_EQ(lines[1].rect, (CanvasRect{29, 40, 36, 32}));
    EXPECT_EQ(lines[0].color, stage.color(PaletteColor::on_accent));
    EXPECT_EQ(checked.calls_of(CanvasOp::draw_text)[0].rect, (CanvasRect{48, 20, 180, 52}));
}

TEST_F(CheckBoxTest, RightToLeftPutsTheBoxAtTheRightAndKeepsTheMarkUnmirrored) {
    box->set_checked(true);
    stage.host.clock().tick(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    const auto& canvas = stage.paint({.right_to_left = true});
    EXPECT_EQ(canvas.calls_of(CanvasOp::fill_rounded_rect)[0].rect, (CanvasRect{160, 26, 180, 46}));
    EXPECT_EQ(canvas.calls_of(CanvasOp::draw_line)[0].rect, (CanvasRect{165, 36, 169, 40}));
    const auto text = canvas.calls_of(CanvasOp::draw_text)[0];
    EXPECT_EQ(text.rect, (CanvasRect{20, 20, 152, 52}));
    EXPECT_EQ(text.text_style.direction, ui::graphics::TextDirection::right_to_left);
}

TEST_F(CheckBoxTest, TheFocusRingSurroundsTheBoundsWhenFocusIsVisible) {
    const auto& canvas = stage.paint({.focused = box, .focus_visible = true});
    const auto strokes = canvas.calls_of(CanvasOp::stroke_rounded_rect);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[1].rect, (CanvasRect{17, 17, 183, 55}));
    EXPECT_EQ(stage.paint({.focused = box}).calls_of(CanvasOp::stroke_rounded_rect).size(), 1u);
}

// A slider 216 DIPs wide at x 10 on a stage that records the values it raises.
class SliderTest : public ::testing::Test {
protected:
    SliderTest() {
        slider = stage.place(std::make_unique<Slider>(Size{0, 24}), {10, 10, 216, 24});
        stage.host.on_command([this](Event& event) { events.push_back(event); });
    }

    void drag_to(float local_x) {
        // Right to left, the layout mirrors the slider's place.
        const float x = slider->bounds().x + local_x;
        PointerEvent down = pointer(PointerAction::down, {x, 20});
        stage.host.dispatch_pointer(down);
        PointerEvent up = pointer(PointerAction::up, {x, 20});
        stage.host.dispatch_pointer(up);
    }

    WidgetStage stage;
    Slider* slider = nullptr;
    std::vector<Event> events;
};

TEST_F(SliderTest, DraggingSetsTheValueAcrossTheTravel) {
    drag_to(108);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::value_changed);
    EXPECT_FLOAT_EQ(events[0].value, 0.5f);
    drag_to(4);
    EXPECT_FLOAT_EQ(slider->value(), 0);
    drag_to(215);
    EXPECT_FLOAT_EQ(slider->value(), 1);
}

TEST_F(SliderTest, RightToLeftMirrorsTheDragAndTheArrowKeys) {
    stage.layout(true);
    drag_to(58);
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);
    ASSERT_TRUE(slider->request_focus(FocusOrigin::keyboard));
    KeyEvent right = key_down(Key::right);
    stage.host.dispatch_key(right);
    EXPECT_FLOAT_EQ(slider->value(), 0.7f);
    KeyEvent up = key_down(Key::up);
    stage.host.dispatch_key(up);
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);
}

TEST_F(SliderTest, ArrowKeysStepByAFifthOfATenthAndClamp) {
    ASSERT_TRUE(slider->request_focus(FocusOrigin::keyboard));
    for (const Key key : {Key::right, Key::right, Key::down, Key::left, Key::left}) {
        KeyEvent event = key_down(key);
        EXPECT_TRUE(stage.host.dispatch_key(event));
    }
    EXPECT_FLOAT_EQ(slider->value(), 0);
    EXPECT_EQ(events.size(), 4u);  // the last Left changes nothing
    KeyEvent enter = key_down(Key::enter);
    EXPECT_FALSE(stage.host.dispatch_key(enter));
}

TEST_F(SliderTest, TinyChangesRaiseNothingAndAccessibilitySetsClampedValues) {
    slider->set_value(0.5f, InputOrigin::keyboard, true);
    events.clear();
    slider->set_value(0.50005f, InputOrigin::keyboard, true);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(slider->invoke_semantics_action(request_of(semantics_action::set_range_value, 3.0)));
    EXPECT_FLOAT_EQ(slider->value(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].origin, InputOrigin::accessibility);
    const Semantics semantics = slider->semantics();
    EXPECT_TRUE(semantics.has_range);
    EXPECT_DOUBLE_EQ(semantics.range_value, 1);
    EXPECT_DOUBLE_EQ(semantics.range_step, 0.05f);
}

TEST(InteractiveTest, AToggleRequestOnAnInvokeWidgetDoesNotActivateIt) {
    WidgetStage stage;
    auto* widget =
        stage.place(std::make_unique<Interactive>(WidgetRole::button, InteractionKind::invoke, Size{}), {0, 0, 50, 20});
    int invoked = 0;
    stage.host.on_command([&invoked](Event&) { ++invoked; });
    EXPECT_FALSE(widget->invoke_semantics_action(request_of(semantics_action::toggle)));
    EXPECT_EQ(invoked, 0);
    EXPECT_TRUE(widget->invoke_semantics_action(request_of(semantics_action::invoke)));
    EXPECT_EQ(invoked, 1);
    EXPECT_FALSE(widget->command().has_value());
}

}  // namespace
}  // namespace win32_ui::modern
