// The widget scene: texts in the six styles, check boxes, buttons, the nine glyphs on a card,
// a running spinner and an open menu, laid out on the fake view host and painted through the
// views in one theme and direction.
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "support/modern/fake_view_host.h"
#include "support/render_scene/scenes.h"
#include "win32_ui/graphics/fake_system_theme.h"
#include "win32_ui/layout/grid_track.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/card.h"
#include "win32_ui/modern/check_box.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/icon.h"
#include "win32_ui/modern/loading_indicator.h"
#include "win32_ui/modern/menu_view.h"
#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/modern/paint_context.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/text.h"

namespace vantrel::render_scene {
namespace {

using namespace win32_ui::modern;
using win32_ui::layout::GridTrack;
using win32_ui::ui::graphics::Rect;
using win32_ui::ui::graphics::Size;
using win32_ui::ui::graphics::Thickness;

template <typename ViewType>
ViewType* add(ViewGroup& group, std::unique_ptr<ViewType> view) {
    return static_cast<ViewType*>(group.add_child(std::move(view)));
}

// The grid's columns run left to right in either direction, so the scene mirrors their order
// itself: the text column is column 0 left to right and column 2 right to left.
struct Columns {
    bool right_to_left;
    std::size_t operator()(std::size_t column) const noexcept { return right_to_left ? 2 - column : column; }
};

StackPanel* add_column(GridPanel& grid, std::size_t column, float spacing) {
    return static_cast<StackPanel*>(
        grid.add_child(std::make_unique<StackPanel>(Orientation::vertical, spacing), GridCell{column, 0}));
}

void add_texts(StackPanel& column) {
    const std::pair<const wchar_t*, TextStyle> texts[] = {
        {L"Activity", TextStyle::title},
        {L"Applications", TextStyle::heading},
        {L"Bytes sent and received", TextStyle::body},
        {L"Updated every second", TextStyle::caption},
        {L"12 connections", TextStyle::strong},
        {L"Remote addresses", TextStyle::subtitle},
    };
    for (const auto& [text, style] : texts) {
        add(column, std::make_unique<Text>(text, style));
    }
    add(column, std::make_unique<Text>(L"Disabled text"))->set_enabled(false);
}

// The menu's entries: a command with a shortcut, a checked check item, a separator, a checked
// and an unchecked radio item and a disabled item.
std::vector<MenuEntry> menu_entries() {
    std::vector<MenuEntry> entries(6);
    entries[0] = {1, L"Open", MenuItemKind::command, false, true, L"Ctrl+O", false};
    entries[1] = {2, L"Show ports", MenuItemKind::check, true, true, {}, false};
    entries[2].separator = true;
    entries[3] = {3, L"Large rows", MenuItemKind::radio, true, true, {}, false};
    entries[4] = {4, L"Small rows", MenuItemKind::radio, false, true, {}, false};
    entries[5] = {5, L"Export", MenuItemKind::command, false, false, {}, false};
    return entries;
}

}  // namespace

win32_ui::ui::graphics::Palette high_contrast_scene_palette() {
    win32_ui::ui::graphics::FakeSystemTheme system;
    system.high_contrast = true;
    // Window, window text, highlight, highlight text, button face, 3D light, button shadow,
    // grey text (COLORREF).
    system.colors = {0x00000000, 0x00FFFFFF, 0x00FFEB1A, 0x00000000, 0x00000000, 0x00404040, 0x00808080, 0x0000F23F};
    return win32_ui::ui::graphics::high_contrast_palette(system);
}

std::vector<Placement> draw_widgets(Canvas& canvas, const RenderPalette& palette, Size area, bool right_to_left) {
    canvas.clear(palette.color(win32_ui::ui::graphics::PaletteColor::window));

    testing::FakeViewHost host;
    // Still pictures: every state shows at once and the spinner stands at the top.
    host.clock().set_animations_enabled(false);
    const Columns column{right_to_left};
    std::vector<GridTrack> tracks{GridTrack::fixed(210), GridTrack::star(1), GridTrack::fixed(260)};
    if (right_to_left) {
        std::swap(tracks[0], tracks[2]);
    }
    auto root = std::make_unique<GridPanel>(std::move(tracks),
                                            std::vector<GridTrack>{GridTrack::auto_sized(), GridTrack::auto_sized()},
                                            20.0f, 24.0f, Thickness{16, 16, 16, 16});
    GridPanel& grid = *root;

    StackPanel& texts = *add_column(grid, column(0), 6);
    add_texts(texts);
    add(texts, std::make_unique<CheckBox>(11, L"Show ports", false));
    CheckBox* checked = add(texts, std::make_unique<CheckBox>(12, L"Resolve names", true));
    add(texts, std::make_unique<CheckBox>(13, L"Disabled", true))->set_enabled(false);
    CheckBox* focused_box = add(texts, std::make_unique<CheckBox>(14, L"Focused", false));

    StackPanel& buttons = *add_column(grid, column(1), 10);
    Button* default_button = add(buttons, std::make_unique<Button>(21, L"Save", IconGlyph::folder));
    default_button->set_default(true);
    add(buttons, std::make_unique<Button>(22, L"Cancel"));
    TextButton* hovered_button = add(buttons, std::make_unique<TextButton>(23, L"Details"));
    add(buttons, std::make_unique<Button>(24, L"Disabled"))->set_enabled(false);
    add(buttons, std::make_unique<Button>(25, L"Updates", IconGlyph::sun))->set_description(L"3 new");

    auto menu = std::make_unique<MenuView>(menu_entries(), nullptr, MenuLayout{260, 38, 10, 6});
    const Size menu_size = menu->preferred_size();
    win32_ui::layout::LayoutParams menu_params;
    menu_params.fixed_width = menu_size.width;
    menu_params.fixed_height = menu_size.height;
    menu_params.vertical_alignment = win32_ui::layout::Alignment::start;
    menu->set_layout_params(menu_params);
    MenuView* menu_view = static_cast<MenuView*>(grid.add_child(std::move(menu), GridCell{column(2), 0}));

    auto icons = std::make_unique<OverlayPanel>();
    win32_ui::layout::LayoutParams icons_params;
    icons_params.horizontal_alignment = win32_ui::layout::Alignment::start;
    icons->set_layout_params(icons_params);
    add(*icons, std::make_unique<Card>());
    StackPanel& glyphs =
        *add(*icons, std::make_unique<StackPanel>(Orientation::horizontal, 12.0f, Thickness{12, 12, 12, 12}));
    for (std::uint32_t glyph = 1; glyph <= 9; ++glyph) {
        add(glyphs, std::make_unique<Icon>(static_cast<IconGlyph>(glyph)));
    }
    OverlayPanel* icon_card =
        static_cast<OverlayPanel*>(grid.add_child(std::move(icons), GridCell{right_to_left ? 1u : 0u, 1, 2, 1}));
    LoadingIndicator* spinner = static_cast<LoadingIndicator*>(
        grid.add_child(std::make_unique<LoadingIndicator>(L"Loading", Size{48, 48}), GridCell{column(2), 1}));

    host.set_root(std::move(root));
    win32_ui::layout::LayoutContext layout;
    layout.flow_direction =
        right_to_left ? win32_ui::layout::FlowDirection::right_to_left : win32_ui::layout::FlowDirection::left_to_right;
    host.layout(area.width, area.height, layout);

    focused_box->set_focus_visible(true);
    menu_view->item_at(0)->set_focus_visible(true);
    PointerEvent enter;
    enter.action = PointerAction::enter;
    enter.pointer_id = 2;
    menu_view->item_at(1)->dispatch_pointer_event(enter);

    PaintContext context(canvas, palette, 1.0f, 0.0f, hovered_button, nullptr, nullptr, true, true, right_to_left,
                         std::nullopt);
    host.root()->paint(context);

    return {{L"button.default", default_button->bounds()},
            {L"checkbox.checked", checked->bounds()},
            {L"icons", icon_card->bounds()},
            {L"spinner", spinner->bounds()},
            {L"menu", menu_view->bounds()}};
}

}  // namespace vantrel::render_scene
