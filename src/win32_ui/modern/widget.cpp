// The widget base: texts and their re-resolution, the size hint, roles and the text estimate.
#include "win32_ui/modern/widget.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "win32_ui/localization/localization_context.h"

namespace win32_ui::modern {

using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

struct StyleMetrics {
    float line_height;  // DIPs
    float width_factor;
};

// Indexed by TextStyle.
constexpr std::array<StyleMetrics, 6> style_metrics{{
    {32, 1.7f},
    {24, 1.25f},
    {18, 1.0f},
    {14, 0.84f},
    {18, 1.0f},
    {20, 1.08f},
}};

StyleMetrics metrics_of(TextStyle style) noexcept {
    const auto index = static_cast<std::size_t>(style);
    return index < style_metrics.size() ? style_metrics[index]
                                        : style_metrics[static_cast<std::size_t>(TextStyle::body)];
}

bool is_high_surrogate(wchar_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(wchar_t unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The ideographic and full-width ranges, which take a full em.
bool is_wide(wchar_t unit) noexcept {
    return (unit >= 0x2E80 && unit <= 0xA4CF) || (unit >= 0xAC00 && unit <= 0xD7FF) ||
           (unit >= 0xF900 && unit <= 0xFAFF) || (unit >= 0xFE10 && unit <= 0xFE6F) ||
           (unit >= 0xFF01 && unit <= 0xFF60);
}

float estimated_width(std::wstring_view text) noexcept {
    float width = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const wchar_t unit = text[index];
        if (is_high_surrogate(unit) && index + 1 < text.size() && is_low_surrogate(text[index + 1])) {
            width += 12;
            ++index;
        } else if (unit == L' ') {
            width += 3.5f;
        } else if (unit == L'%' || unit == L'@' || unit == L'M' || unit == L'W') {
            width += 11.5f;
        } else if (unit < 0x80) {
            width += 8;
        } else if (is_wide(unit)) {
            width += 12;
        } else {
            width += 8;
        }
    }
    return width;
}

// Interaction-state fades are for the roles a user acts on, and for groups.
bool animates_interaction(WidgetRole role) noexcept {
    switch (role) {
    case WidgetRole::group:
    case WidgetRole::button:
    case WidgetRole::switch_control:
    case WidgetRole::check_box:
    case WidgetRole::radio_button:
    case WidgetRole::slider:
    case WidgetRole::edit: return true;
    default: return false;
    }
}

}  // namespace

SemanticsRole semantics_role_of(WidgetRole role) noexcept {
    switch (role) {
    case WidgetRole::group: return SemanticsRole::group;
    case WidgetRole::text: return SemanticsRole::text;
    case WidgetRole::button: return SemanticsRole::button;
    case WidgetRole::switch_control: return SemanticsRole::switch_control;
    case WidgetRole::check_box: return SemanticsRole::check_box;
    case WidgetRole::radio_button: return SemanticsRole::radio_button;
    case WidgetRole::slider: return SemanticsRole::slider;
    case WidgetRole::status: return SemanticsRole::status;
    case WidgetRole::edit: return SemanticsRole::edit;
    case WidgetRole::image: return SemanticsRole::image;
    case WidgetRole::loading_indicator: return SemanticsRole::loading_indicator;
    }
    return SemanticsRole::view;
}

Widget::Widget(WidgetRole role, Size size_hint) : role_(role), size_hint_(size_hint) {
    if (animates_interaction(role)) {
        set_interaction_animations(true);
    }
}

Widget& Widget::set_text(LocalizedText text) {
    if (text_set_ && text == text_) {
        return *this;  // a row bound again to the same data repaints nothing
    }
    text_ = std::move(text);
    text_set_ = true;
    if (text_.kind == LocalizedTextKind::literal) {
        resolved_text_ = text_.text;
    }
    invalidate_layout();
    notify_semantics_changed();
    return *this;
}

Widget& Widget::set_plain_text(std::wstring text) {
    return set_text(LocalizedText::literal(std::move(text)));
}

void Widget::relocalize(const LocalizationContext& context) {
    if (!text_set_) {
        return;
    }
    std::wstring resolved = context.resolve(text_);
    if (resolved == resolved_text_) {
        return;
    }
    resolved_text_ = std::move(resolved);
    invalidate_layout();
    notify_semantics_changed();
}

Widget& Widget::set_text_style(TextStyle style) {
    if (style != text_style_) {
        text_style_ = style;
        invalidate_layout();
    }
    return *this;
}

Widget& Widget::set_size_hint(Size hint) {
    size_hint_ = hint;
    invalidate_layout();
    return *this;
}

Widget& Widget::set_command_id(std::uint32_t id) {
    command_id_ = id;
    notify_semantics_changed();
    return *this;
}

Size Widget::estimate_text_size(std::wstring_view text, TextStyle style, const layout::LayoutContext& context) {
    if (context.text_measurer != nullptr) {
        if (const std::optional<Size> measured =
                context.text_measurer->measure(text, static_cast<std::uint32_t>(style) + 1)) {
            return *measured;
        }
    }
    const StyleMetrics metrics = metrics_of(style);
    return {estimated_width(text) * metrics.width_factor, metrics.line_height};
}

Size Widget::measure_override(const SizeConstraints& constraints, const layout::LayoutContext&) {
    return constraints.constrain(size_hint_);
}

void Widget::describe_semantics(Semantics& semantics) const {
    semantics.role = semantics_role_of(role_);
    semantics.name = resolved_text_;
    semantics.included = role_ != WidgetRole::group && role_ != WidgetRole::image;
}

std::wstring bundle_text(const LocalizationContext& context, std::wstring_view key, std::wstring_view builtin) {
    if (const std::shared_ptr<const ResourceBundle>& bundle = context.bundle()) {
        if (std::optional<std::wstring> found = bundle->lookup_text(context.locale(), key)) {
            return std::move(*found);
        }
    }
    return std::wstring(builtin);
}

void relocalize_tree(View& root, const LocalizationContext& context) {
    if (auto* widget = dynamic_cast<Widget*>(&root)) {
        widget->relocalize(context);
    }
    root.for_each_child([&context](View& child) { relocalize_tree(child, context); });
}

}  // namespace win32_ui::modern
