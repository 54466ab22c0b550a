// The strips around a page's table (the menu bar with the page's filters and search, the
// custom-range row) and the settings page, with what their controls change.
#include "Vantrel.App/window/vantrel_app.h"

#include <array>
#include <optional>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/string_table.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/card.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/menu_bar.h"
#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/text.h"

namespace vantrel::ui {
namespace {

using win32_ui::layout::GridTrack;
using win32_ui::modern::GridCell;
using win32_ui::modern::GridPanel;
using win32_ui::modern::Orientation;
using win32_ui::modern::StackPanel;
using win32_ui::modern::TextStyle;
using win32_ui::modern::View;
using win32_ui::ui::graphics::Size;

// Control ids of the filter strip, the custom-range row and the settings page.
constexpr int search_edit_id = 60;
constexpr int last_activity_combo_id = 61;
constexpr int first_seen_combo_id = 62;
constexpr int activity_combo_id = 63;
constexpr int query_range_combo_id = 64;
constexpr int query_status_combo_id = 65;
constexpr int policy_status_combo_id = 66;
constexpr int range_from_edit_id = 76;
constexpr int range_to_edit_id = 77;
constexpr std::uint32_t range_apply_button_id = 78;
constexpr int theme_combo_id = 90;
constexpr int language_combo_id = 91;

constexpr std::initializer_list<const wchar_t*> time_range_keys = {
    L"filter.all", L"filter.15m", L"filter.hour", L"filter.day", L"filter.week", L"filter.month", L"filter.custom"};
constexpr std::initializer_list<const wchar_t*> activity_keys = {L"filter.all", L"filter.foreground",
                                                                 L"filter.background", L"filter.unknown"};
constexpr std::initializer_list<const wchar_t*> status_keys = {L"filter.all", L"filter.active", L"filter.ended"};

void fix_size(View& view, std::optional<float> width, std::optional<float> height) {
    win32_ui::layout::LayoutParams params = view.layout_params();
    params.fixed_width = width;
    params.fixed_height = height;
    view.set_layout_params(params);
}

// What a filter chooses by, for the filter's drop-down list; null for another control.
const wchar_t* filter_label_key(int control_id) {
    switch (control_id) {
    case last_activity_combo_id: return L"filter.by_recent";
    case first_seen_combo_id: return L"filter.by_first";
    case activity_combo_id: return L"filter.by_activity";
    case query_range_combo_id: return L"filter.by_time";
    case query_status_combo_id:
    case policy_status_combo_id: return L"filter.by_status";
    default: return nullptr;
    }
}

// A stack of controls at the right end of a strip of 42 DIPs.
std::unique_ptr<View> right_aligned(std::unique_ptr<View> controls, float width) {
    auto strip = std::make_unique<GridPanel>(std::vector{GridTrack::star(1), GridTrack::fixed(width)},
                                             std::vector{GridTrack::fixed(42)}, 0.0f, 0.0f);
    strip->add_child(std::move(controls), GridCell{1, 0});
    return strip;
}

}  // namespace

bool VantrelApp::shows_custom_range_row() const {
    constexpr int custom = static_cast<int>(TimeRange::custom);
    const int filters = page_traits(page_).custom_range_filters;
    return (filters >= 1 && time_range_ == custom) || (filters >= 2 && second_time_range_ == custom);
}

bool VantrelApp::range_row_sets_first_seen() const {
    constexpr int custom = static_cast<int>(TimeRange::custom);
    return page_traits(page_).custom_range_filters == 2 && second_time_range_ == custom &&
           (time_range_ != custom || range_row_for_first_seen_);
}

void VantrelApp::post_rebuild() const {
    PostMessageW(window_.hwnd(), wm_app_rebuild, 0, 0);
}

void VantrelApp::post_command(std::uint32_t id) const {
    PostMessageW(window_.hwnd(), wm_app_command, id, 0);
}

std::vector<std::wstring> VantrelApp::item_texts(std::initializer_list<const wchar_t*> keys) const {
    std::vector<std::wstring> items;
    for (const wchar_t* key : keys) {
        items.push_back(text(key));
    }
    return items;
}

std::unique_ptr<win32_ui::modern::Win32Edit> VantrelApp::make_edit(int control_id, std::wstring initial,
                                                                   std::wstring placeholder, float width,
                                                                   std::function<void(std::wstring_view)> on_change) {
    auto edit = std::make_unique<win32_ui::modern::Win32Edit>(control_id, std::move(initial), false);
    edit->set_placeholder(std::move(placeholder));
    fix_size(*edit, width, 38.0f);
    edit->on_text_changed(std::move(on_change));
    return edit;
}

std::unique_ptr<win32_ui::modern::Win32ComboBox> VantrelApp::make_combo(int control_id, std::vector<std::wstring> items,
                                                                        int selection, float width,
                                                                        std::function<void(int)> on_change) {
    auto combo = std::make_unique<win32_ui::modern::Win32ComboBox>(control_id);
    fix_size(*combo, width, 38.0f);
    combo->set_items(std::move(items));
    combo->select(selection);
    combo->on_selection_changed(std::move(on_change));  // after the selection: only the user's changes count
    return combo;
}

std::unique_ptr<View> VantrelApp::build_menu_bar() {
    constexpr std::array<float, menu_kind_count> widths{70, 70, 90, 90, 70};
    constexpr float gap = 4;
    auto menus = std::make_unique<win32_ui::modern::MenuBar>(gap);
    float menus_width = gap * (menu_kind_count - 1);
    for (int index = 0; index < menu_kind_count; ++index) {
        const auto kind = static_cast<MenuKind>(index);
        const float width = widths[static_cast<std::size_t>(index)];
        // The id travels with the button's own events only: as a host command it would be
        // disabled by the command registry, which knows no such command.
        win32_ui::modern::Button& button = menus->add_menu(menu_button_id(kind), text(menu_title_key(kind)), width);
        button.on_invoked([this, kind] { show_menu(kind); });
        menu_buttons_[static_cast<std::size_t>(index)] = &button;
        menus_width += width;
    }
    auto bar = std::make_unique<GridPanel>(std::vector{GridTrack::fixed(menus_width), GridTrack::star(1)},
                                           std::vector{GridTrack::fixed(42)}, gap, 0.0f);
    bar->add_child(std::move(menus), GridCell{0, 0});
    bar->add_child(build_menu_controls(), GridCell{1, 0});
    return bar;
}

std::unique_ptr<View> VantrelApp::build_menu_controls() {
    auto controls = std::make_unique<StackPanel>(Orientation::horizontal, 8.0f);
    float width = 220;
    switch (page_) {
    case PageKind::applications: {
        auto last_activity =
            make_combo(last_activity_combo_id, item_texts(time_range_keys), time_range_, 135, [this](int index) {
                time_range_ = index;
                range_row_for_first_seen_ = range_row_for_first_seen_ && index != static_cast<int>(TimeRange::custom);
                time_ranges_changed();
            });
        auto first_seen =
            make_combo(first_seen_combo_id, item_texts(time_range_keys), second_time_range_, 135, [this](int index) {
                second_time_range_ = index;
                range_row_for_first_seen_ = index == static_cast<int>(TimeRange::custom);
                time_ranges_changed();
            });
        time_range_combos_ = {last_activity.get(), first_seen.get()};
        controls->add_child(std::move(last_activity));
        controls->add_child(std::move(first_seen));
        controls->add_child(
            make_combo(activity_combo_id, item_texts(activity_keys), activity_filter_, 125, [this](int index) {
                activity_filter_ = index;
                refresh_rows();
            }));
        width = 639;
        break;
    }
    case PageKind::recent:
    case PageKind::history: {
        auto range = make_combo(query_range_combo_id, item_texts(time_range_keys), time_range_, 135, [this](int index) {
            time_range_ = index;
            time_ranges_changed();
        });
        time_range_combos_ = {range.get(), nullptr};
        controls->add_child(std::move(range));
        controls->add_child(
            make_combo(query_status_combo_id, item_texts(status_keys), status_filter_, 125, [this](int index) {
                status_filter_ = index;
                // The history request carries no status: its loaded
                // rows are filtered here; the recent query takes it.
                if (page_ == PageKind::history) {
                    refresh_rows();
                } else {
                    request_current_query();
                }
            }));
        width = 496;
        break;
    }
    case PageKind::policies:
        controls->add_child(
            make_combo(policy_status_combo_id, item_texts(status_keys), status_filter_, 125, [this](int index) {
                status_filter_ = index;
                refresh_rows();
            }));
        width = 353;
        break;
    default: break;
    }
    // A drop-down list shows only its choice ("All"): what it chooses by is its name for a
    // screen reader and its tooltip.
    controls->for_each_child([this](View& control) {
        const auto* const combo = dynamic_cast<const win32_ui::modern::Win32ComboBox*>(&control);
        if (const wchar_t* key = combo != nullptr ? filter_label_key(combo->control_id()) : nullptr) {
            control.set_accessible_name(text(key));
            control.set_tooltip(text(key));
        }
    });
    controls->add_child(
        make_edit(search_edit_id, search_text_, text(L"toolbar.search"), 220, [this](std::wstring_view typed) {
            search_text_ = typed;
            refresh_rows();  // on every keystroke, no delay
        }));
    return right_aligned(std::move(controls), width);
}

std::unique_ptr<View> VantrelApp::build_custom_range_row() {
    auto fields = std::make_unique<StackPanel>(Orientation::horizontal, 8.0f);
    fields->add_child(make_edit(range_from_edit_id, range_from_text_, text(L"filter.from"), 200,
                                [this](std::wstring_view typed) { range_from_text_ = typed; }));
    fields->add_child(make_edit(range_to_edit_id, range_to_text_, text(L"filter.to"), 200,
                                [this](std::wstring_view typed) { range_to_text_ = typed; }));
    auto apply = std::make_unique<win32_ui::modern::Button>(range_apply_button_id, text(L"filter.apply"));
    fix_size(*apply, 140.0f, 42.0f);
    apply->on_invoked([this] { apply_custom_range(); });
    fields->add_child(std::move(apply));
    return right_aligned(std::move(fields), 556);
}

void VantrelApp::apply_custom_range() {
    const std::optional<CustomRange> range = parse_custom_range(range_from_text_, range_to_text_);
    if (!range) {
        show_error(L"filter.invalid");  // the range in force stays
        return;
    }
    // The range belongs to the combo it was chosen from; the other keeps its own setting.
    if (range_row_sets_first_seen()) {
        first_seen_range_ = range;
    } else {
        custom_range_ = range;
        time_range_ = static_cast<int>(TimeRange::custom);
    }
    time_ranges_changed();
}

void VantrelApp::time_ranges_changed() {
    const bool rebuild = (custom_range_row_ != nullptr) != shows_custom_range_row();
    if (rebuild) {
        post_rebuild();  // the rebuilt content shows or hides the custom-range row, and its rows
    } else {
        // The combos show what applies, also when the range was applied from its row.
        if (time_range_combos_[0] != nullptr) {
            time_range_combos_[0]->select(time_range_);
        }
        if (time_range_combos_[1] != nullptr) {
            time_range_combos_[1]->select(second_time_range_);
        }
    }
    if (page_ == PageKind::recent || page_ == PageKind::history) {
        request_current_query();  // the query sends the range
    } else if (!rebuild) {
        refresh_rows();
    }
}

std::unique_ptr<View> VantrelApp::build_setting_card(std::wstring_view title, std::wstring_view description,
                                                     std::wstring_view label, int combo_id,
                                                     std::vector<std::wstring> items, int selection,
                                                     std::function<void(int)> on_change) {
    auto card = std::make_unique<win32_ui::modern::OverlayPanel>();
    card->add_child(std::make_unique<win32_ui::modern::Card>());
    auto rows = std::make_unique<GridPanel>(
        std::vector{GridTrack::star(1)}, std::vector{GridTrack::fixed(34), GridTrack::fixed(38), GridTrack::fixed(44)},
        0.0f, 4.0f, win32_ui::ui::graphics::Thickness{18, 18, 18, 18});
    rows->add_child(std::make_unique<win32_ui::modern::Text>(text(title), TextStyle::heading, Size{0, 32}),
                    GridCell{0, 0});
    rows->add_child(std::make_unique<win32_ui::modern::Text>(text(description), TextStyle::body, Size{0, 32}),
                    GridCell{0, 1});
    auto choice = std::make_unique<StackPanel>(Orientation::horizontal, 12.0f);
    choice->add_child(std::make_unique<win32_ui::modern::Text>(text(label), TextStyle::body, Size{160, 38}));
    auto combo = make_combo(combo_id, std::move(items), selection, 220, std::move(on_change));
    combo->set_accessible_name(text(label));  // the text beside it says what it chooses
    choice->add_child(std::move(combo));
    rows->add_child(std::move(choice), GridCell{0, 2});
    card->add_child(std::move(rows));
    return card;
}

std::unique_ptr<View> VantrelApp::build_settings() {
    auto page = std::make_unique<GridPanel>(
        std::vector{GridTrack::star(1)},
        std::vector{GridTrack::fixed(58), GridTrack::fixed(154), GridTrack::fixed(154), GridTrack::star(1)}, 0.0f,
        16.0f, win32_ui::ui::graphics::Thickness{22, 22, 22, 22});
    page->add_child(std::make_unique<win32_ui::modern::Text>(text(L"page.settings"), TextStyle::title, Size{0, 32}),
                    GridCell{0, 0});
    // The combos post the commands, so the settings page and the menus share one path.
    page->add_child(
        build_setting_card(L"toolbar.theme", L"settings.appearance.description", L"settings.theme", theme_combo_id,
                           item_texts({L"toolbar.system", L"toolbar.light", L"toolbar.dark"}),
                           static_cast<int>(services_.application->theme_mode()),
                           [this](int index) {
                               if (index >= 0 && index <= 2) {
                                   post_command(cmd_theme_system + static_cast<std::uint32_t>(index));
                               }
                           }),
        GridCell{0, 1});
    const bool chinese = services_.application->locale() == chinese_locale;
    page->add_child(
        build_setting_card(L"toolbar.language", L"settings.language.description", L"settings.display_language",
                           language_combo_id, item_texts({L"toolbar.english", L"toolbar.chinese"}), chinese ? 1 : 0,
                           [this](int index) {
                               if (index == 0 || index == 1) {
                                   post_command(cmd_language_english + static_cast<std::uint32_t>(index));
                               }
                           }),
        GridCell{0, 2});
    return page;
}

}  // namespace vantrel::ui
