// What the menus of a page window offer: the five menu-bar menus, the row context menus of the
// tables, the process tree's context menu and the notification-area menu, each built from the
// window's state at the moment it opens, with every entry enabled only when its command can act.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Vantrel.App/string_table.h"
#include "Vantrel.App/target_aggregation.h"
#include "Vantrel.App/window/page_request.h"
#include "client/application_summaries.h"
#include "client/query_records.h"
#include "win32_ui/modern/menu_view.h"

namespace vantrel::ui {

enum class MenuKind : int { file = 0, view = 1, windows = 2, actions = 3, help = 4 };
inline constexpr int menu_kind_count = 5;

// The menu-bar button of each menu carries 100 + its kind as its id (never a host command).
inline constexpr std::uint32_t menu_button_id(MenuKind kind) noexcept {
    return 100 + static_cast<std::uint32_t>(kind);
}
const wchar_t* menu_title_key(MenuKind kind) noexcept;  // "menu.file" and so on

// Every menu of the program shares this layout (DIPs).
inline constexpr win32_ui::modern::MenuLayout page_menu_layout{260, 38, 10, 6};

// Only an executable can be blocked: the key names a file and its image path is known. An
// icon file stands in for a missing image path when showing, never when blocking.
bool can_block_application(std::string_view application_key, std::string_view image_path) noexcept;
// The image path, or the icon path when the image path is empty (UTF-8).
const std::string& application_path(const client::ApplicationSummary& application) noexcept;

// The window's state as the menus read it; the pointers are not owned and may be null.
struct MenuState {
    PageKind page = PageKind::applications;
    bool is_main = false;
    bool has_selection = false;  // a table row is selected
    std::string_view application_key = {};
    std::string_view target_key = {};
    std::uint32_t process_id = 0;
    const client::ApplicationSummary* selected_application = nullptr;
    const client::NetworkPolicyRecord* selected_policy = nullptr;
    bool more_results = false;                                   // the recent or history query has more items to load
    std::span<const client::NetworkPolicyRecord> policies = {};  // the window's last policy list
};

std::vector<win32_ui::modern::MenuEntry> menu_entries(MenuKind kind, const MenuState& state, const TextProvider& text);

// The state a row's context menu reads, after the row was selected.
struct TableContextState {
    PageKind page = PageKind::applications;
    const client::ApplicationSummary* selected_application = nullptr;
    const client::NetworkPolicyRecord* selected_policy = nullptr;
    const TargetRow* target = nullptr;  // the target page's own target row
    std::span<const client::NetworkPolicyRecord> policies = {};
};

// Empty when the page or the selection offers no menu.
std::vector<win32_ui::modern::MenuEntry> table_context_entries(const TableContextState& state,
                                                               const TextProvider& text);
// Copy the process path and open its location, enabled when the path is known.
std::vector<win32_ui::modern::MenuEntry> process_context_entries(std::wstring_view image_path,
                                                                 const TextProvider& text);
// Open, a separator, Exit: built each time the notification-area menu opens.
std::vector<win32_ui::modern::MenuEntry> tray_entries(const TextProvider& text);

}  // namespace vantrel::ui
