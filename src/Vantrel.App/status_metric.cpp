// The status bar's label-and-value pair and how it is announced.
#include "Vantrel.App/status_metric.h"

#include <memory>
#include <utility>

namespace vantrel::ui {

using win32_ui::modern::Orientation;
using win32_ui::modern::TextStyle;
using win32_ui::ui::graphics::Size;

namespace {

constexpr float label_gap = 4;  // DIPs between the label and its value
constexpr float height = 32;    // DIPs

}  // namespace

StatusMetric::StatusMetric(std::wstring label, float label_width, float value_width, SemanticKind kind)
    : StackPanel(Orientation::horizontal, label_gap) {
    label_ = static_cast<win32_ui::modern::Text*>(add_child(
        std::make_unique<win32_ui::modern::Text>(std::move(label), TextStyle::body, Size{label_width, height})));
    auto value = std::make_unique<SemanticText>(L"", kind, TextStyle::body);
    value->set_size_hint({value_width, height});
    value_ = static_cast<SemanticText*>(add_child(std::move(value)));
}

void StatusMetric::describe_semantics(win32_ui::modern::Semantics& semantics) const {
    semantics.role = win32_ui::modern::SemanticsRole::text;
    semantics.name = label_->text();
    if (!value_->text().empty()) {
        semantics.name.append(L" ").append(value_->text());
    }
    semantics.included = true;
    semantics.hides_children = true;
}

}  // namespace vantrel::ui
