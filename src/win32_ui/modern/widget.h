// The base of the framework's leaf controls: a view with a role, a preferred size, a command
// id and a localisable text in one of six typography styles, and the text size estimate that
// widgets measure with when the host cannot measure text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/layout/layout_context.h"
#include "win32_ui/localization/localized_text.h"
#include "win32_ui/modern/view.h"

namespace win32_ui::modern {

class LocalizationContext;

// What a widget is for accessibility, and whether it animates its interaction state.
enum class WidgetRole : std::uint32_t {
    group = 0,
    text = 1,
    button = 2,
    switch_control = 3,
    check_box = 4,
    radio_button = 5,
    slider = 6,
    status = 7,
    edit = 8,
    image = 9,
    loading_indicator = 10,
};

// Any other value maps to SemanticsRole::view.
SemanticsRole semantics_role_of(WidgetRole role) noexcept;

// The typography of a widget's text; the canvas and measurer font is the style + 1. A value
// outside the list estimates like body.
enum class TextStyle : std::uint32_t {
    title = 0,
    heading = 1,
    body = 2,
    caption = 3,
    strong = 4,
    subtitle = 5,
};

// Owned by its parent group; UI thread only.
class Widget : public View {
public:
    Widget(WidgetRole role, ui::graphics::Size size_hint);

    // Always lays out again and reports a semantics change, even for an equal text. A literal
    // shows at once; a key keeps the previous resolved text until the next relocalize.
    Widget& set_text(LocalizedText text);
    Widget& set_plain_text(std::wstring text);
    // Re-resolves the texts for the context's locale, bundle and formatter; the host calls it
    // on every widget of its tree before a layout pass when the localisation changed. Lays
    // out again and reports a semantics change only when the resolved text changed. A widget
    // whose text was never set keeps its empty text.
    virtual void relocalize(const LocalizationContext& context);
    Widget& set_text_style(TextStyle style);
    Widget& set_size_hint(ui::graphics::Size hint);  // lays out again even when equal
    Widget& set_command_id(std::uint32_t id);        // reports a semantics change even when equal

    std::wstring_view text() const noexcept { return resolved_text_; }
    TextStyle text_style() const noexcept { return text_style_; }
    WidgetRole role() const noexcept { return role_; }
    std::uint32_t command_id() const noexcept { return command_id_; }
    ui::graphics::Size size_hint() const noexcept { return size_hint_; }

    // The extent of one line of text in the style: the host's measurement when it has one,
    // otherwise an estimate from per-character widths (DIPs).
    static ui::graphics::Size estimate_text_size(std::wstring_view text, TextStyle style,
                                                 const layout::LayoutContext& context);

protected:
    // The size hint within the constraints.
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void describe_semantics(Semantics& semantics) const override;

private:
    std::uint32_t command_id_ = 0;
    WidgetRole role_;
    ui::graphics::Size size_hint_;  // DIPs; 0 in a dimension: no preference
    LocalizedText text_;
    std::wstring resolved_text_;  // drawn and announced
    TextStyle text_style_ = TextStyle::body;
    bool text_set_ = false;  // only a widget that was given a text is re-resolved
};

// The key's text in the context's bundle and locale; the built-in text when the bundle has
// none (the framework's own announcements, which a program's bundle may translate).
std::wstring bundle_text(const LocalizationContext& context, std::wstring_view key, std::wstring_view builtin);

// Calls Widget::relocalize on every widget of the subtree, the root included.
void relocalize_tree(View& root, const LocalizationContext& context);

}  // namespace win32_ui::modern
