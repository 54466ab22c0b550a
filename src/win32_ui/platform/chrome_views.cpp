// Drawing and behaviour of the caption bar's views, and the window icon they show.
#include "win32_ui/platform/chrome_views.h"

#include <algorithm>
#include <string>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/modern/paint_context.h"

namespace win32_ui::modern {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::PaletteColor;
using ui::graphics::Point;

namespace {

constexpr float caption_height = 44;  // DIPs
constexpr float button_width = 46;    // DIPs

std::wstring_view caption_key(CaptionAction action) {
    switch (action) {
    case CaptionAction::minimize: return caption_minimize_key;
    case CaptionAction::maximize_or_restore: return caption_maximize_key;
    case CaptionAction::close: return caption_close_key;
    }
    return caption_close_key;
}

// Text and glyphs are in the active or the inactive text colour.
Color caption_text_color(const PaintContext& context, HWND window) {
    return context.color(GetActiveWindow() == window ? PaletteColor::text : PaletteColor::text_secondary);
}

}  // namespace

ChromeBarBackground::ChromeBarBackground() {
    set_semantics_included(false);
}

void ChromeBarBackground::draw_content(PaintContext& context) {
    context.canvas().fill_rect(context.bounds_rect(), context.color(PaletteColor::window));
}

ChromeTitle::ChromeTitle(HWND window, ui::graphics::Image icon)
    : Widget(WidgetRole::text, {0, caption_height}), window_(window), icon_(std::move(icon)) {
    set_semantics_included(false);
}

void ChromeTitle::draw_content(PaintContext& context) {
    ui::graphics::Canvas& canvas = context.canvas();
    const CanvasRect bounds = context.bounds_rect();
    const float side = context.scaled(18);
    const float icon_left = bounds.left + context.scaled(13);
    const float icon_top = (bounds.top + bounds.bottom - side) / 2;
    const CanvasRect icon_box{icon_left, icon_top, icon_left + side, icon_top + side};
    if (icon_.valid()) {
        canvas.draw_image(icon_, icon_box, 1, true);
    } else {
        canvas.fill_rounded_rect(icon_box, context.scaled(4), context.color(PaletteColor::accent));
    }

    wchar_t title[512] = {};
    const int length = GetWindowTextW(window_, title, 512);
    ui::graphics::TextDrawStyle style;
    style.font = context.font(static_cast<std::uint32_t>(TextStyle::body));
    style.color = caption_text_color(context, window_);
    style.horizontal_alignment = ui::graphics::HorizontalAlignment::leading;
    style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
    style.single_line = true;
    style.end_ellipsis = true;
    canvas.draw_text(std::wstring_view(title, static_cast<std::size_t>(std::max(length, 0))),
                     {bounds.left + context.scaled(42), bounds.top, bounds.right - context.scaled(6), bounds.bottom},
                     context.with_direction(style));
}

ChromeCaptionButton::ChromeCaptionButton(HWND window, CaptionAction action)
    : Interactive(WidgetRole::button, InteractionKind::invoke, {button_width, caption_height}),
      window_(window),
      action_(action) {
    set_text(LocalizedText::key(std::wstring(caption_key(action))));
}

void ChromeCaptionButton::set_non_client_hover(bool hovered) {
    if (hovered != non_client_hover_) {
        non_client_hover_ = hovered;
        invalidate();
    }
}

void ChromeCaptionButton::draw_content(PaintContext& context) {
    ui::graphics::Canvas& canvas = context.canvas();
    const CanvasRect bounds = context.bounds_rect();
    const bool pressed = context.is_pressed(*this);
    const bool hot = non_client_hover_ || context.is_hovered(*this) || pressed;
    const bool closing = action_ == CaptionAction::close;
    if (hot) {
        const PaletteColor fill =
            closing ? PaletteColor::danger : (pressed ? PaletteColor::surface_pressed : PaletteColor::surface_hover);
        canvas.fill_rect(bounds, context.color(fill));
    }
    const Color glyph = hot && closing ? context.color(PaletteColor::on_danger) : caption_text_color(context, window_);
    const float cx = (bounds.left + bounds.right) / 2;
    const float cy = (bounds.top + bounds.bottom) / 2;
    const float h = context.scaled(5);
    const float width = std::max(1.0f, context.scaled(1.3f));
    switch (action_) {
    case CaptionAction::minimize: canvas.draw_line({cx - h, cy}, {cx + h, cy}, glyph, width); break;
    case CaptionAction::close:
        canvas.draw_line({cx - h, cy - h}, {cx + h, cy + h}, glyph, width);
        canvas.draw_line({cx + h, cy - h}, {cx - h, cy + h}, glyph, width);
        break;
    case CaptionAction::maximize_or_restore:
        if (IsZoomed(window_)) {
            const float v = context.scaled(2.5f);
            canvas.stroke_rounded_rect({cx - h + v, cy - h - v, cx + h + v, cy + h - v}, 0, glyph, width);
            canvas.stroke_rounded_rect({cx - h - v, cy - h + v, cx + h - v, cy + h + v}, 0, glyph, width);
        } else {
            canvas.stroke_rounded_rect({cx - h, cy - h, cx + h, cy + h}, 0, glyph, width);
        }
        break;
    }
    if (context.shows_focus_ring(*this)) {
        const float inset = context.scaled(5);
        canvas.stroke_rounded_rect(
            {bounds.left + inset, bounds.top + inset, bounds.right - inset, bounds.bottom - inset}, context.scaled(4),
            context.focus_ring_color(), context.focus_ring_width());
    }
}

std::unique_ptr<ChromeCaptionButton> make_caption_button(HWND window, CaptionAction action) {
    auto button = std::make_unique<ChromeCaptionButton>(window, action);
    button->add_event_handler(EventKind::invoked, [window, action](Event&) {
        if (!IsWindow(window)) {
            return;
        }
        WPARAM command = SC_CLOSE;
        if (action == CaptionAction::minimize) {
            command = SC_MINIMIZE;
        } else if (action == CaptionAction::maximize_or_restore) {
            command = IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE;
        }
        PostMessageW(window, WM_SYSCOMMAND, command, 0);
    });
    return button;
}

ui::graphics::Image load_window_icon_image(HWND window) {
    auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL2, 0));
    if (icon == nullptr) {
        icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM));
    }
    ui::graphics::Image image;
    ui::graphics::Image::from_icon(icon, image);  // a failure leaves it empty
    return image;
}

}  // namespace win32_ui::modern
