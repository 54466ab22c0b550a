// A measure of the status bar: its label and its value side by side, read out as one text.
#pragma once

#include <string>

#include "Vantrel.App/cell_views.h"
#include "Vantrel.App/text_row.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/text.h"

namespace vantrel::ui {

// Announced as "<label> <value>" with its two texts kept out of the accessibility tree, so that
// a screen reader never reads a value apart from what it measures. The value changes with every
// snapshot; the label stays. Owned by the status bar; UI thread only.
class StatusMetric final : public win32_ui::modern::StackPanel {
public:
    StatusMetric(std::wstring label, float label_width, float value_width, SemanticKind kind);

    SemanticText& value() const noexcept { return *value_; }

protected:
    void describe_semantics(win32_ui::modern::Semantics& semantics) const override;

private:
    win32_ui::modern::Text* label_;  // not owned: child 0
    SemanticText* value_;            // not owned: child 1
};

}  // namespace vantrel::ui
