// The push button: an invoke widget with a label, an optional bitmap icon (one for light and
// one for dark backgrounds) or built-in glyph, an optional badge text, and framed or bare,
// flat or solid, default or standard looks; and the flat text button preset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win32_ui/graphics/image.h"
#include "win32_ui/modern/icon.h"
#include "win32_ui/modern/interactive.h"
#include "win32_ui/modern/paint_context.h"

namespace win32_ui::modern {

// A copy of an icon scaled down to the pixel size it was last drawn at, so that the scaling
// runs once per size instead of every frame. UI thread only.
class ScaledIconCache {
public:
    // The source's pixels at the size: the cached copy when the source is larger than the
    // size in either direction (scaled now when the size changed), else the source itself.
    // A failed scaling draws the source.
    const ui::graphics::Image& fit(const ui::graphics::Image& source, std::uint32_t width, std::uint32_t height);
    void clear() noexcept;

private:
    ui::graphics::Image scaled_;
    std::uint32_t width_ = 0;  // pixels; the size scaled_ was made for
    std::uint32_t height_ = 0;
};

// The command id travels with the button's events; the host's own command binding stays
// empty. Owned by its parent group; UI thread only.
class Button : public Interactive {
public:
    Button(std::uint32_t command_id, std::wstring text, IconGlyph glyph = IconGlyph::none);

    Button& on_invoked(std::function<void()> handler);  // handlers accumulate
    // The icon for light backgrounds and the one for dark backgrounds; drawn instead of the
    // glyph when the one in use holds pixels.
    Button& set_icons(ui::graphics::Image icon, ui::graphics::Image dark_icon);
    Button& set_icon_size(float size);  // DIPs; ignored unless finite and above 0
    Button& set_glyph(IconGlyph glyph);
    Button& set_flat(bool flat);  // chrome only while hovered, pressed or selected
    Button& set_framed(bool framed);
    Button& set_default(bool is_default);                 // accent colours
    Button& set_text_alignment(std::uint32_t alignment);  // 0 leading, 1 centre, 2 trailing; without an icon
    Button& set_description(std::wstring description);    // the badge text at the trailing end

    IconGlyph glyph() const noexcept { return glyph_; }
    bool is_default() const noexcept { return default_; }
    bool is_flat() const noexcept { return flat_; }
    const std::wstring& description() const noexcept { return description_; }

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void draw_content(PaintContext& context) override;

private:
    bool has_image() const noexcept { return icon_.valid() || dark_icon_.valid(); }
    // How far each state's look has faded in, 0 to 1.
    struct ButtonEmphasis {
        float selected;
        float hovered;
        float pressed;

        float strongest() const noexcept;
        bool shown() const noexcept;
    };

    ButtonColors colors(const PaintContext& context, float selected, float hovered, float pressed) const;
    void draw_frame(PaintContext& context, const ui::graphics::CanvasRect& content, const ButtonColors& colors,
                    const ButtonEmphasis& emphasis);
    ui::graphics::CanvasRect label_rect(const PaintContext& context, const ui::graphics::CanvasRect& content,
                                        bool has_icon, bool image_present, bool badged) const;
    void draw_label(PaintContext& context, const ui::graphics::CanvasRect& label, bool has_icon,
                    ui::graphics::Color color);
    void draw_icon(PaintContext& context, const ui::graphics::CanvasRect& content, bool dark,
                   ui::graphics::Color color);
    void draw_badge(PaintContext& context, const ui::graphics::CanvasRect& content, ui::graphics::Color color);

    IconGlyph glyph_;
    ui::graphics::Image icon_;       // shared
    ui::graphics::Image dark_icon_;  // shared
    ScaledIconCache icon_cache_;
    ScaledIconCache dark_icon_cache_;
    float icon_size_ = 32;  // DIPs: the edge of a bitmap icon
    bool flat_ = false;
    bool framed_ = true;
    std::uint32_t text_alignment_ = 1;
    bool default_ = false;
    std::wstring description_;
};

// A flat button with a body-style label. Owned by its parent group; UI thread only.
class TextButton : public Button {
public:
    TextButton(std::uint32_t command_id, std::wstring text);
};

}  // namespace win32_ui::modern
