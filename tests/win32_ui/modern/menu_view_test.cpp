// The menu: rows and sizes, keyboard navigation, selection (also by a handler that destroys
// the menu), item painting and the announced shortcut in English and Chinese.
#include "win32_ui/modern/menu_view.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "widget_stage.h"
#include "win32_ui/localization/localization_context.h"
#include "win32_ui/localization/resource_bundle.h"

namespace win32_ui::modern {
namespace {

using testing::key_down;
using testing::PaintOptions;
using testing::request_of;
using testing::WidgetStage;
using ui::graphics::CanvasRect;
using ui::graphics::PaletteColor;
using ui::graphics::Rect;
using ui::graphics::Size;
using vantrel::testing::CanvasCall;
using vantrel::testing::CanvasOp;

constexpr MenuLayout desktop_layout{260, 38, 10, 6};

MenuEntry item(std::uint32_t id, std::wstring label, bool enabled = true) {
    MenuEntry entry;
    entry.id = id;
    entry.label = std::move(label);
    entry.enabled = enabled;
    return entry;
}

MenuEntry separator() {
    MenuEntry entry;
    entry.separator = true;
    return entry;
}

// A menu placed at its preferred size on a stage, recording what it selects.
class MenuViewTest : public ::testing::Test {
protected:
    MenuView* show(std::vector<MenuEntry> entries, MenuLayout layout = desktop_layout) {
        auto view = std::make_unique<MenuView>(
            std::move(entries), [this](std::uint32_t id) { selected.push_back(id); }, layout);
        const Size size = view->preferred_size();
        menu = stage.place(std::move(view), {0, 0, size.width, size.height});
        return menu;
    }

    // Up or Down as the host's tunnel phase delivers it to the menu.
    bool press(Key key) {
        KeyEvent event = key_down(key);
        if (stage.host.focused_view() != nullptr) {
            return stage.host.dispatch_key(event);
        }
        menu->invoke_key_handlers(event, RoutingPhase::tunnel);
        return event.handled;
    }

    std::size_t focused_index() const {
        for (std::size_t index = 0; index < menu->item_count(); ++index) {
            if (menu->item_at(index)->is_focused()) {
                return index;
            }
        }
        return std::numeric_limits<std::size_t>::max();
    }

    WidgetStage stage{600, 400};
    MenuView* menu = nullptr;
    std::vector<std::uint32_t> selected;
};

TEST_F(MenuViewTest, SeparatorsAreGapsAndItemsSitInTheirEntrysRow) {
    show({item(1, L"Open"), separator(), item(2, L"Exit")});
    EXPECT_EQ(menu->preferred_size(), (Size{260, 98}));
    ASSERT_EQ(menu->item_count(), 2u);
    EXPECT_EQ(menu->item_at(0)->bounds(), (Rect{6, 6, 248, 38}));
    EXPECT_EQ(menu->item_at(1)->bounds(), (Rect{6, 54, 248, 38}));
    EXPECT_EQ(menu->item_at(2), nullptr);
    EXPECT_EQ(menu->item_at(1)->command_id(), 2u);
    EXPECT_FALSE(menu->item_at(1)->command().has_value());
}

TEST_F(MenuViewTest, TheLayoutIsNormalisedAndAnEmptyMenuKeepsItsPadding) {
    const struct {
        MenuLayout layout;
        Size expected;
    } cases[] = {
        {{260, 38, 10, 6}, {260, 12}},
        {{260, 38, 10, 0}, {260, 1}},
        {{0, 38, 10, -4}, {1, 1}},
        {{std::nanf(""), 38, 10, std::nanf("")}, {1, 1}},
    };
    for (const auto& test : cases) {
        const MenuView empty({}, {}, test.layout);
        EXPECT_EQ(empty.preferred_size(), test.expected);
        EXPECT_GE(empty.layout().padding, 0);
    }
    const MenuView rows({item(1, L"A"), item(2, L"B")}, {}, {100, std::nanf(""), 10, -1});
    EXPECT_EQ(rows.preferred_size(), (Size{100, 2}));
    show({});
    EXPECT_FALSE(press(Key::down));
    EXPECT_FALSE(menu->focus_first_item());
}

TEST_F(MenuViewTest, DownAndUpStartFromTheFirstItemWhenNoneIsFocused) {
    show({item(1, L"A"), item(2, L"B"), item(3, L"C")});
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(focused_index(), 1u);
    EXPECT_TRUE(stage.host.focus_visible());

    WidgetStage other{600, 400};
    auto view = std::make_unique<MenuView>(std::vector<MenuEntry>{item(1, L"A"), item(2, L"B"), item(3, L"C")}, nullptr,
                                           desktop_layout);
    MenuView* fresh = other.place(std::move(view), {0, 0, 260, 126});
    KeyEvent up = key_down(Key::up);
    fresh->invoke_key_handlers(up, RoutingPhase::tunnel);
    EXPECT_TRUE(up.handled);
    EXPECT_TRUE(fresh->item_at(2)->is_focused());
}

TEST_F(MenuViewTest, NavigationWrapsAroundAndSkipsDisabledItems) {
    show({item(1, L"A"), item(2, L"B", false), item(3, L"C")});
    ASSERT_TRUE(menu->focus_first_item());
    EXPECT_EQ(focused_index(), 0u);
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(focused_index(), 2u);
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(focused_index(), 0u);
    EXPECT_TRUE(press(Key::up));
    EXPECT_EQ(focused_index(), 2u);
    // Other keys go on to the focused item.
    EXPECT_TRUE(press(Key::enter));
    EXPECT_EQ(selected, (std::vector<std::uint32_t>{3}));
}

TEST_F(MenuViewTest, WhenEveryOtherItemIsDisabledTheFocusStaysAndTheKeyIsStillHandled) {
    show({item(1, L"A", false), item(2, L"B"), item(3, L"C", false)});
    ASSERT_TRUE(menu->focus_first_item());
    EXPECT_EQ(focused_index(), 1u);
    EXPECT_TRUE(press(Key::down));
    EXPECT_EQ(focused_index(), 1u);
    EXPECT_TRUE(press(Key::up));
    EXPECT_EQ(focused_index(), 1u);
}

TEST_F(MenuViewTest, FocusFirstItemAnswersFalseWhenEveryItemIsDisabled) {
    show({item(1, L"A", false), item(2, L"B", false)});
    EXPECT_FALSE(menu->focus_first_item());
    EXPECT_EQ(stage.host.focused_view(), nullptr);
}

TEST_F(MenuViewTest, ChoosingAnItemSelectsItsIdAndADisabledOneCannotBeChosen) {
    show({item(7, L"Open"), item(8, L"Gone", false)});
    PointerEvent down;
    down.action = PointerAction::down;
    down.position = {50, 20};
    down.local_position = down.position;
    PointerEvent up = down;
    up.action = PointerAction::up;
    stage.host.dispatch_pointer(down);
    stage.host.dispatch_pointer(up);
    EXPECT_EQ(selected, (std::vector<std::uint32_t>{7}));
    EXPECT_FALSE(menu->item_at(1)->invoke_semantics_action(request_of(semantics_action::invoke)));
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(MenuViewTest, ASelectionHandlerThatDestroysItsOwnMenuReturnsSafely) {
    const struct {
        const char* name;
        void (*choose)(WidgetStage&, MenuView&);
    } ways[] = {
        {"pointer",
         [](WidgetStage& stage, MenuView&) {
             for (const PointerAction action : {PointerAction::down, PointerAction::up}) {
                 PointerEvent event;
                 event.action = action;
                 event.position = {50, 20};
                 event.local_position = event.position;
                 stage.host.dispatch_pointer(event);
             }
         }},
        {"keyboard",
         [](WidgetStage& stage, MenuView& menu) {
             ASSERT_TRUE(menu.focus_first_item());
             KeyEvent event = key_down(Key::space);
             stage.host.dispatch_key(event);
         }},
        {"accessibility",
         [](WidgetStage&, MenuView& menu) {
             EXPECT_TRUE(menu.item_at(0)->invoke_semantics_action(request_of(semantics_action::invoke)));
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        WidgetStage& stage = this->stage;
        int chosen = 0;
        auto view = std::make_unique<MenuView>(
            std::vector<MenuEntry>{item(1, L"Close")},
            [&stage, &chosen](std::uint32_t) {
                ++chosen;
                stage.host.root()->clear_children();
            },
            desktop_layout);
        menu = stage.place(std::move(view), {0, 0, 260, 50});
        way.choose(stage, *menu);
        EXPECT_EQ(chosen, 1);
        EXPECT_EQ(stage.host.root()->child_count(), 0u);
        EXPECT_EQ(stage.host.focused_view(), nullptr);
    }
}

TEST_F(MenuViewTest, ACheckItemShowsItsMarkOnlyWhenCheckedAndItsBoxInTheMatchingColour) {
    MenuEntry on = item(1, L"Wrap");
    on.kind = MenuItemKind::check;
    on.checked = true;
    MenuEntry off = on;
    off.checked = false;
    show({on, off});
    const auto& canvas = stage.paint();
    const auto marks = canvas.calls_of(CanvasOp::draw_text);
    std::vector<std::wstring> texts;
    for (const CanvasCall& call : marks) {
        texts.push_back(call.text);
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"\u2713", L"Wrap", L"Wrap"}));
    const auto boxes = canvas.calls_of(CanvasOp::stroke_rounded_rect);
    ASSERT_EQ(boxes.size(), 3u);  // the card, then one box per item
    EXPECT_EQ(boxes[1].color, stage.color(PaletteColor::accent));
    EXPECT_EQ(boxes[2].color, stage.color(PaletteColor::border_strong));
    // The box is 16 on a side, its centre 24 from the item's leading edge.
    EXPECT_EQ(boxes[2].rect, (CanvasRect{22, 55, 38, 71}));
    EXPECT_EQ(marks[1].rect.left, 46);
}

TEST_F(MenuViewTest, ARadioItemShowsItsDotPastHalfItsCheckedFade) {
    MenuEntry chosen = item(1, L"Large");
    chosen.kind = MenuItemKind::radio;
    chosen.checked = true;
    show({chosen});
    const auto& canvas = stage.paint();
    const auto rings = canvas.calls_of(CanvasOp::stroke_ellipse);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].rect, (CanvasRect{19, 18, 33, 32}));
    EXPECT_EQ(rings[0].color, stage.color(PaletteColor::accent));
    const auto dots = canvas.calls_of(CanvasOp::fill_ellipse);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].color, stage.color(PaletteColor::accent));
}

TEST_F(MenuViewTest, AShortcutTakesNearlyHalfTheRowWithinItsLimits) {
    const struct {
        float menu_width;
        float shortcut_width;
    } cases[] = {{212, 96}, {112, 76}, {312, 120}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.menu_width);
        WidgetStage local{600, 400};
        MenuEntry entry = item(1, L"Open");
        entry.shortcut = L"Ctrl+O";
        auto view =
            std::make_unique<MenuView>(std::vector<MenuEntry>{entry}, nullptr, MenuLayout{test.menu_width, 38, 10, 6});
        local.place(std::move(view), {0, 0, test.menu_width, 50});
        for (const bool right_to_left : {false, true}) {
            const auto texts = local.paint({.right_to_left = right_to_left}).calls_of(CanvasOp::draw_text);
            ASSERT_EQ(texts.size(), 2u);
            const CanvasCall& shortcut = texts[0];
            const CanvasCall& label = texts[1];
            EXPECT_EQ(shortcut.text, L"Ctrl+O");
            EXPECT_FLOAT_EQ(shortcut.rect.right - shortcut.rect.left, test.shortcut_width);
            EXPECT_EQ(shortcut.text_style.horizontal_alignment, ui::graphics::HorizontalAlignment::trailing);
            EXPECT_EQ(shortcut.color, local.color(PaletteColor::text_secondary));
            const float content_right = test.menu_width - 6;
            if (right_to_left) {
                EXPECT_FLOAT_EQ(shortcut.rect.left, 6 + 14);
                EXPECT_FLOAT_EQ(label.rect.left, std::min(shortcut.rect.right + 8, content_right - 16));
            } else {
                EXPECT_FLOAT_EQ(shortcut.rect.right, content_right - 14);
                EXPECT_FLOAT_EQ(label.rect.right, std::max(shortcut.rect.left - 8, 6.0f + 16));
            }
        }
    }
}

TEST_F(MenuViewTest, HoverFocusAndHighContrastHighlightTheItem) {
    show({item(1, L"A"), item(2, L"B")});
    MenuItem* first = menu->item_at(0);
    const auto& hovered = stage.paint({.hovered = first});
    const auto fills = hovered.calls_of(CanvasOp::fill_rounded_rect);
    ASSERT_EQ(fills.size(), 2u);  // the card and the hovered item
    EXPECT_EQ(fills[1].color, stage.color(PaletteColor::surface_hover));
    EXPECT_EQ(fills[1].rect, (CanvasRect{6, 6, 254, 44}));

    const auto& contrast = stage.paint({.high_contrast = true, .focused = first, .focus_visible = true});
    const auto highlight = contrast.calls_of(CanvasOp::fill_rounded_rect);
    ASSERT_EQ(highlight.size(), 2u);
    EXPECT_EQ(highlight[1].color, stage.color(PaletteColor::accent));
    const auto texts = contrast.calls_of(CanvasOp::draw_text);
    EXPECT_EQ(texts[0].color, stage.color(PaletteColor::on_accent));
    EXPECT_EQ(texts[1].color, stage.color(PaletteColor::text));
    const auto ring = contrast.calls_of(CanvasOp::stroke_rounded_rect).back();
    EXPECT_EQ(ring.rect, (CanvasRect{8, 8, 252, 42}));
    EXPECT_EQ(ring.color, stage.color(PaletteColor::on_accent));
}

TEST_F(MenuViewTest, AnItemAnnouncesItsKindAndShortcutInTheBundlesLanguage) {
    MenuEntry entry = item(1, L"Export");
    entry.kind = MenuItemKind::check;
    entry.checked = true;
    entry.shortcut = L"Ctrl+E";
    show({entry});
    MenuItem* export_item = menu->item_at(0);
    Semantics semantics = export_item->semantics();
    EXPECT_EQ(semantics.role, SemanticsRole::check_box);
    EXPECT_EQ(semantics.toggle_state, true);
    EXPECT_EQ(semantics.help_text, L"Shortcut: Ctrl+E");

    LocalizationContext context(L"zh-CN");
    export_item->relocalize(context);
    EXPECT_EQ(export_item->semantics().help_text, L"Shortcut: Ctrl+E");

    context.set_bundle(std::make_shared<const ResourceBundle>(
        std::vector<ResourceEntry>{{L"zh-CN", L"modern.menu.shortcut", L"\u5FEB\u6377\u952E {0}"},
                                   {L"zh-CN", L"modern.menu.help_separator", L"\uFF1B"}},
        L"en-US", nullptr));
    stage.host.clear_calls();
    relocalize_tree(*stage.host.root(), context);
    EXPECT_EQ(stage.host.calls().semantics_changed, 1);
    EXPECT_EQ(export_item->semantics().help_text, L"\u5FEB\u6377\u952E Ctrl+E");
    export_item->set_accessible_description(L"\u5BFC\u51FA");
    EXPECT_EQ(export_item->semantics().help_text, L"\u5BFC\u51FA\uFF1B\u5FEB\u6377\u952E Ctrl+E");

    context.set_locale(L"en-US");
    export_item->relocalize(context);
    export_item->set_accessible_description(L"Save rows");
    EXPECT_EQ(export_item->semantics().help_text, L"Save rows; Shortcut: Ctrl+E");
}

TEST_F(MenuViewTest, ItemKindsSetTheAccessibilityRole) {
    const struct {
        MenuItemKind kind;
        SemanticsRole role;
        bool has_toggle;
    } cases[] = {
        {MenuItemKind::command, SemanticsRole::button, false},
        {MenuItemKind::check, SemanticsRole::check_box, true},
        {MenuItemKind::radio, SemanticsRole::radio_button, true},
        {static_cast<MenuItemKind>(5), SemanticsRole::button, false},
    };
    for (const auto& test : cases) {
        MenuItem entry(1, L"Item", false);
        entry.set_kind(test.kind);
        const Semantics semantics = entry.semantics();
        EXPECT_EQ(semantics.role, test.role);
        EXPECT_EQ(semantics.toggle_state.has_value(), test.has_toggle);
        EXPECT_TRUE(semantics.help_text.empty());
    }
}

}  // namespace
}  // namespace win32_ui::modern
