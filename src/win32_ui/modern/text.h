// The label widget: one localisable text in a typography style, measured by its text.
#pragma once

#include <string>

#include "win32_ui/modern/widget.h"

namespace win32_ui::modern {

// Draws its text leading-aligned and vertically centred with an end ellipsis; a body text
// in a content box at least 44 DIPs high wraps. Owned by its parent group; UI thread only.
class Text : public Widget {
public:
    explicit Text(LocalizedText text, TextStyle style = TextStyle::body, ui::graphics::Size size_hint = {});
    explicit Text(std::wstring text, TextStyle style = TextStyle::body, ui::graphics::Size size_hint = {});

protected:
    // As wide as the text (at least the hint's width) and as high as a line or the hint.
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;
};

}  // namespace win32_ui::modern
