// The menu's rows and keyboard navigation, and the menu item's painting and announcement.
#include "win32_ui/modern/menu_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "win32_ui/graphics/canvas.h"
#include "win32_ui/layout/grid_track.h"
#include "win32_ui/localization/localization_context.h"
#include "win32_ui/localization/text_substitution.h"
#include "win32_ui/modern/card.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/widget_paint.h"

namespace win32_ui::modern {

using ui::graphics::CanvasRect;
using ui::graphics::Color;
using ui::graphics::PaletteColor;
namespace drawable_state = ui::graphics::drawable_state;

namespace {

// The announcement of a shortcut and the joiner between help texts, with their built-in
// English for a bundle that lacks them.
constexpr wchar_t shortcut_key[] = L"modern.menu.shortcut";
constexpr wchar_t shortcut_builtin[] = L"Shortcut: {0}";
constexpr wchar_t help_separator_key[] = L"modern.menu.help_separator";
constexpr wchar_t help_separator_builtin[] = L"; ";

constexpr float highlight_radius = 7;        // DIPs
constexpr float command_label_inset = 16;    // DIPs from the leading edge
constexpr float indicator_label_inset = 40;  // DIPs, beside a check or radio indicator
constexpr float check_centre = 24;           // DIPs from the leading edge
constexpr float check_half_side = 8;         // DIPs
constexpr float check_radius = 3;            // DIPs
constexpr float radio_centre = 20;           // DIPs from the leading edge
constexpr float radio_radius = 7;            // DIPs
constexpr float radio_dot_radius = 3.5f;     // DIPs
constexpr float shortcut_share = 0.48f;      // of the row width
constexpr float shortcut_minimum = 76;       // DIPs
constexpr float shortcut_maximum = 120;      // DIPs
constexpr float shortcut_trailing_gap = 14;  // DIPs
constexpr float shortcut_label_gap = 8;      // DIPs
constexpr float focus_inset = 2;             // DIPs
constexpr float focus_radius = 6;            // DIPs

float at_least(float value, float minimum) noexcept {
    return value >= minimum ? value : minimum;  // NaN becomes the minimum
}

MenuLayout normalised(MenuLayout layout) noexcept {
    layout.width = at_least(layout.width, 1);
    layout.item_height = at_least(layout.item_height, 1);
    layout.separator_height = at_least(layout.separator_height, 0);
    layout.padding = at_least(layout.padding, 0);
    return layout;
}

ui::graphics::TextDrawStyle body_text(const PaintContext& context, Color color,
                                      ui::graphics::HorizontalAlignment align) {
    ui::graphics::TextDrawStyle style;
    style.font = context.font(static_cast<std::uint32_t>(TextStyle::body));
    style.color = color;
    style.horizontal_alignment = align;
    style.vertical_alignment = ui::graphics::VerticalAlignment::centre;
    style.end_ellipsis = true;
    return context.with_direction(style);
}

}  // namespace

MenuItem::MenuItem(std::uint32_t id, std::wstring label, bool checked)
    : Interactive(WidgetRole::button, InteractionKind::invoke, {0, 40}),
      shortcut_announcement_(shortcut_builtin),
      help_separator_(help_separator_builtin) {
    set_command_id(id);
    set_plain_text(std::move(label));
    set_text_style(TextStyle::body);
    set_checked(checked);
}

MenuItem& MenuItem::set_kind(MenuItemKind kind) {
    if (kind != kind_) {
        kind_ = kind;
        invalidate();
        notify_semantics_changed();
    }
    return *this;
}

MenuItem& MenuItem::set_shortcut(std::wstring shortcut) {
    if (shortcut != shortcut_) {
        shortcut_ = std::move(shortcut);
        invalidate();
        notify_semantics_changed();
    }
    return *this;
}

MenuItem& MenuItem::on_invoked(std::function<void()> handler) {
    add_event_handler(EventKind::invoked, [handler = std::move(handler)](Event&) { handler(); });
    return *this;
}

void MenuItem::relocalize(const LocalizationContext& context) {
    Interactive::relocalize(context);
    std::wstring announcement = bundle_text(context, shortcut_key, shortcut_builtin);
    std::wstring separator = bundle_text(context, help_separator_key, help_separator_builtin);
    if (announcement == shortcut_announcement_ && separator == help_separator_) {
        return;
    }
    shortcut_announcement_ = std::move(announcement);
    help_separator_ = std::move(separator);
    if (!shortcut_.empty()) {
        notify_semantics_changed();
    }
}

void MenuItem::describe_semantics(Semantics& semantics) const {
    Interactive::describe_semantics(semantics);
    if (!shortcut_.empty()) {
        if (!semantics.help_text.empty()) {
            semantics.help_text += help_separator_;
        }
        const std::wstring arguments[] = {shortcut_};
        semantics.help_text += substitute_arguments(shortcut_announcement_, arguments);
    }
    switch (kind_) {
    case MenuItemKind::command:
        semantics.role = SemanticsRole::button;
        semantics.toggle_state.reset();
        break;
    case MenuItemKind::check:
        semantics.role = SemanticsRole::check_box;
        semantics.toggle_state = is_checked();
        break;
    case MenuItemKind::radio:
        semantics.role = SemanticsRole::radio_button;
        semantics.toggle_state = is_checked();
        break;
    }
}

void MenuItem::draw_content(PaintContext& context) {
    ui::graphics::Canvas& canvas = context.canvas();
    const CanvasRect content = context.content_rect();
    const float checked = state_emphasis(context, *this, drawable_state::checked);
    const float hovered = state_emphasis(context, *this, drawable_state::hovered);
    const float pressed = state_emphasis(context, *this, drawable_state::pressed);
    const bool focused = context.is_focused(*this);
    const bool high_contrast = context.is_high_contrast();
    const float radius = context.scaled(highlight_radius);

    const bool highlighted =
        high_contrast && can_activate() && (context.is_hovered(*this) || context.is_pressed(*this) || focused);
    Color text = context.color(can_activate() ? PaletteColor::text : PaletteColor::text_disabled);
    if (highlighted) {
        canvas.fill_rounded_rect(content, radius, context.color(PaletteColor::accent));
        text = context.color(PaletteColor::on_accent);
    } else if (!high_contrast && (shows(checked) || shows(hovered) || shows(pressed) || focused)) {
        Color fill =
            mix_color(context.color(PaletteColor::surface), context.color(PaletteColor::accent_subtle), checked);
        fill = mix_color(fill, context.color(PaletteColor::surface_hover), std::max(hovered, focused ? 1.0f : 0.0f));
        fill = mix_color(fill, context.color(PaletteColor::surface_pressed), pressed);
        canvas.fill_rounded_rect(content, radius, fill);
    } else if (high_contrast && is_checked()) {
        canvas.fill_rounded_rect(content, radius, context.color(PaletteColor::accent_subtle));
    }

    if (kind_ == MenuItemKind::check || kind_ == MenuItemKind::radio) {
        draw_indicator(context, content, text, highlighted, checked);
    }

    const bool right_to_left = context.is_right_to_left();
    CanvasRect label = content;
    const float label_inset =
        context.scaled(kind_ == MenuItemKind::command ? command_label_inset : indicator_label_inset);
    if (right_to_left) {
        label.right -= label_inset;
    } else {
        label.left += label_inset;
    }
    if (!shortcut_.empty()) {
        const float width =
            std::min(std::max(shortcut_share * (content.right - content.left), context.scaled(shortcut_minimum)),
                     context.scaled(shortcut_maximum));
        CanvasRect shortcut = content;
        if (right_to_left) {
            shortcut.left = content.left + context.scaled(shortcut_trailing_gap);
            shortcut.right = shortcut.left + width;
            label.left = std::min(shortcut.right + context.scaled(shortcut_label_gap), label.right);
        } else {
            shortcut.right = content.right - context.scaled(shortcut_trailing_gap);
            shortcut.left = shortcut.right - width;
            label.right = std::max(shortcut.left - context.scaled(shortcut_label_gap), label.left);
        }
        const Color color = highlighted || high_contrast ? text : context.color(PaletteColor::text_secondary);
        canvas.draw_text(shortcut_, shortcut, body_text(context, color, ui::graphics::HorizontalAlignment::trailing));
    }
    canvas.draw_text(this->text(), label, body_text(context, text, ui::graphics::HorizontalAlignment::leading));

    if (context.shows_focus_ring(*this)) {
        canvas.stroke_rounded_rect(inset(content, context.scaled(focus_inset)), context.scaled(focus_radius),
                                   highlighted ? text : context.focus_ring_color(), context.focus_ring_width());
    }
}

void MenuItem::draw_indicator(PaintContext& context, const CanvasRect& content, Color text, bool highlighted,
                              float checked) {
    ui::graphics::Canvas& canvas = context.canvas();
    const bool check = kind_ == MenuItemKind::check;
    const float offset = context.scaled(check ? check_centre : radio_centre);
    const float cx = context.is_right_to_left() ? content.right - offset : content.left + offset;
    const float cy = (content.top + content.bottom) / 2;
    const Color accent = context.color(PaletteColor::accent);
    const Color border = context.color(PaletteColor::border_strong);
    if (check) {
        const float half = context.scaled(check_half_side);
        const CanvasRect box{cx - half, cy - half, cx + half, cy + half};
        const float radius = context.scaled(check_radius);
        if (is_checked()) {
            canvas.fill_rounded_rect(box, radius, accent);
        }
        canvas.stroke_rounded_rect(box, radius,
                                   highlighted    ? text
                                   : is_checked() ? accent
                                                  : border,
                                   stroke_width(context, 1.2f));
        if (is_checked()) {
            ui::graphics::TextDrawStyle mark =
                body_text(context, context.color(PaletteColor::on_accent), ui::graphics::HorizontalAlignment::centre);
            mark.end_ellipsis = false;
            canvas.draw_text(L"\u2713", box, mark);
        }
        return;
    }
    const float radius = context.scaled(radio_radius);
    canvas.stroke_ellipse({cx - radius, cy - radius, cx + radius, cy + radius},
                          highlighted ? text : mix_color(border, accent, checked), stroke_width(context, 1.3f));
    if (checked > 0.5f) {
        const float dot = context.scaled(radio_dot_radius);
        canvas.fill_ellipse({cx - dot, cy - dot, cx + dot, cy + dot}, highlighted ? text : accent);
    }
}

MenuView::MenuView(std::vector<MenuEntry> entries, std::function<void(std::uint32_t id)> on_select, MenuLayout layout)
    : layout_(normalised(layout)) {
    std::vector<layout::GridTrack> rows;
    rows.reserve(entries.size());
    for (const MenuEntry& entry : entries) {
        const float height = entry.separator ? layout_.separator_height : layout_.item_height;
        rows.push_back(layout::GridTrack::fixed(height));
        total_height_ += height;
    }
    total_height_ += 2 * layout_.padding;

    auto overlay = std::make_unique<OverlayPanel>();
    overlay->add_child(std::make_unique<Card>());
    const float padding = layout_.padding;
    auto* grid = static_cast<GridPanel*>(overlay->add_child(
        std::make_unique<GridPanel>(std::vector<layout::GridTrack>{layout::GridTrack::star(1)}, std::move(rows), 0.0f,
                                    0.0f, ui::graphics::Thickness{padding, padding, padding, padding})));
    for (std::size_t row = 0; row < entries.size(); ++row) {
        MenuEntry& entry = entries[row];
        if (entry.separator) {
            continue;
        }
        auto item = std::make_unique<MenuItem>(entry.id, std::move(entry.label), entry.checked);
        item->set_kind(entry.kind);
        item->set_shortcut(std::move(entry.shortcut));
        item->set_enabled(entry.enabled);
        item->on_invoked([on_select, id = entry.id] {
            if (on_select) {
                on_select(id);
            }
        });
        items_.push_back(static_cast<MenuItem*>(grid->add_child(std::move(item), GridCell{0, row, 1, 1})));
    }
    set_content(std::move(overlay));
    add_key_handler(RoutingPhase::tunnel, [this](KeyEvent& event) { move_focus(event); });
}

MenuView::~MenuView() = default;

ui::graphics::Size MenuView::preferred_size() const noexcept {
    return {layout_.width, std::max(total_height_, 1.0f)};
}

MenuItem* MenuView::item_at(std::size_t index) const noexcept {
    return index < items_.size() ? items_[index] : nullptr;
}

bool MenuView::focus_first_item() {
    for (MenuItem* item : items_) {
        if (item->is_enabled() && item->focus(FocusOrigin::keyboard)) {
            return true;
        }
    }
    return false;
}

void MenuView::move_focus(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down || (event.key != Key::up && event.key != Key::down) || items_.empty()) {
        return;
    }
    const std::size_t count = items_.size();
    std::size_t current = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (items_[index]->is_focused()) {
            current = index;
        }
    }
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t candidate =
            event.key == Key::down ? (current + step) % count : (count + current - (step % count)) % count;
        MenuItem* item = items_[candidate];
        if (item->is_enabled() && item->focus(FocusOrigin::keyboard)) {
            break;
        }
    }
    // Up and Down belong to the menu, even when no other item could take the focus.
    event.handled = true;
}

}  // namespace win32_ui::modern
