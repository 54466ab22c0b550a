// The spinner's turns on the animation clock, its dots and its semantics.
#include "win32_ui/modern/loading_indicator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <utility>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"

namespace win32_ui::modern {

using ui::graphics::PaletteColor;

namespace {

constexpr std::uint64_t turn_property = 0x4C4F4144;  // "LOAD"
constexpr float ring_fraction = 0.34f;               // of the smaller side
constexpr float head_fraction = 0.085f;              // of the smaller side
constexpr float tail_fraction = 0.28f;               // of the head radius
constexpr float smallest_head = 1;                   // canvas units
constexpr float smallest_tail = 0.65f;               // canvas units
constexpr float tail_fade = 0.72f;                   // the faintest dot's loss of opacity

}  // namespace

LoadingIndicator::LoadingIndicator(std::wstring label, ui::graphics::Size size_hint)
    : Widget(WidgetRole::loading_indicator, size_hint) {
    set_plain_text(std::move(label));
    layout::LayoutParams params;
    params.horizontal_alignment = layout::Alignment::center;
    params.vertical_alignment = layout::Alignment::center;
    set_layout_params(params);
}

LoadingIndicator& LoadingIndicator::set_running(bool running) {
    if (running == running_) {
        return *this;
    }
    running_ = running;
    if (!running) {
        if (ui::animation::AnimationClock* clock = animation_clock(); clock != nullptr && animation_id_ != 0) {
            clock->cancel_animation(animation_id_);
        }
        animation_id_ = 0;
        phase_ = 0;
    }
    invalidate();
    notify_semantics_changed();
    return *this;
}

void LoadingIndicator::ensure_animation() {
    ui::animation::AnimationClock* clock = animation_clock();
    if (!running_ || animation_id_ != 0 || clock == nullptr || !clock->animations_enabled()) {
        return;
    }
    const ui::animation::AnimationSpec spec{std::chrono::milliseconds(period_ms), std::chrono::nanoseconds(0),
                                            ui::animation::Easing::linear, false};
    // The view cancels its animations on the clock before it goes, so `this` outlives them.
    animation_id_ = clock->animate_float_for(
        this, turn_property, 0.0f, 1.0f, spec,
        [this](float value) {
            phase_ = value;
            invalidate();
        },
        [this](ui::animation::CompletionStatus status) {
            animation_id_ = 0;
            if (status == ui::animation::CompletionStatus::finished && running_) {
                phase_ = 0;
                invalidate();  // the next paint starts the next turn
            }
        },
        std::chrono::steady_clock::now());
}

void LoadingIndicator::draw_content(PaintContext& context) {
    if (!running_) {
        return;
    }
    ensure_animation();
    const ui::graphics::CanvasRect box = context.content_rect();
    const float size = std::max(std::min(box.right - box.left, box.bottom - box.top), 0.0f);
    if (!(size > 0)) {
        return;
    }
    const float cx = (box.left + box.right) / 2;
    const float cy = (box.top + box.bottom) / 2;
    const float ring = ring_fraction * size;
    const float head = std::max(head_fraction * size, smallest_head);
    const float tail = std::max(tail_fraction * head, smallest_tail);
    const double start = phase_ * 2 * std::numbers::pi - std::numbers::pi / 2;
    const ui::graphics::Color color = context.color(is_enabled() ? PaletteColor::text : PaletteColor::text_disabled);
    float opacity = 1;
    for (const View* view = this; view != nullptr; view = view->parent()) {
        opacity *= view->opacity();
    }

    ui::graphics::Canvas& canvas = context.canvas();
    canvas.save();
    // The faintest dot first, so the leading dot lies on top.
    for (std::uint64_t j = segment_count; j-- > 0;) {
        const float a = segment_count < 2 ? 0.0f : static_cast<float>(j) / static_cast<float>(segment_count - 1);
        const float radius = head + (tail - head) * a;
        const double angle = start - static_cast<double>(j) * 2 * std::numbers::pi / segment_count;
        const auto x = static_cast<float>(cx + std::cos(angle) * ring);
        const auto y = static_cast<float>(cy + std::sin(angle) * ring);
        canvas.set_opacity(opacity * (context.is_high_contrast() ? 1.0f : 1.0f - tail_fade * a));
        canvas.fill_ellipse({x - radius, y - radius, x + radius, y + radius}, color);
    }
    canvas.restore();
}

void LoadingIndicator::describe_semantics(Semantics& semantics) const {
    Widget::describe_semantics(semantics);
    semantics.role = SemanticsRole::loading_indicator;
    semantics.included = running_;
    semantics.read_only = true;
}

}  // namespace win32_ui::modern
