// The entries of every menu of a page window.
#include "Vantrel.App/window/page_menus.h"

#include "Vantrel.App/network_block_state.h"
#include "Vantrel.App/window/commands.h"
#include "Vantrel.App/window/page_traits.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::MenuEntry;

class MenuBuilder {
public:
    explicit MenuBuilder(const TextProvider& text) : text_(text) {}

    MenuBuilder& command(std::uint32_t id, std::wstring_view key, bool enabled = true) {
        MenuEntry entry;
        entry.id = id;
        entry.label = text_(key);
        entry.enabled = enabled;
        entries_.push_back(std::move(entry));
        return *this;
    }
    MenuBuilder& separator() {
        MenuEntry entry;
        entry.separator = true;
        entries_.push_back(std::move(entry));
        return *this;
    }
    bool empty() const noexcept { return entries_.empty(); }
    std::vector<MenuEntry> take() { return std::move(entries_); }

private:
    const TextProvider& text_;
    std::vector<MenuEntry> entries_;
};

constexpr std::uint8_t failed_state = 4;  // a policy's enforcement state: the agent could not apply it

bool blockable(const client::ApplicationSummary* application) noexcept {
    return application != nullptr && can_block_application(application->key, application->image_path);
}

bool blocked_as_a_whole(const client::ApplicationSummary* application,
                        std::span<const client::NetworkPolicyRecord> policies) {
    return application != nullptr &&
           match_policy(application->key, application->image_path, policies) == NetworkBlockState::blocked;
}

std::uint32_t page_command(PageKind page) {
    return cmd_page + static_cast<std::uint32_t>(page);
}

void add_file_menu(MenuBuilder& menu, const MenuState& state) {
    menu.command(cmd_refresh, L"toolbar.refresh")
        .command(cmd_export, L"toolbar.export")
        .separator()
        .command(cmd_settings, L"toolbar.settings")
        .separator()
        .command(cmd_exit, state.is_main ? L"toolbar.exit" : L"toolbar.close");
}

void add_windows_menu(MenuBuilder& menu, const MenuState& state) {
    for (const PageKind page :
         {PageKind::applications, PageKind::processes, PageKind::recent, PageKind::adapters, PageKind::policies}) {
        menu.command(page_command(page), page_title_key(page));
    }
    const bool has_application = !state.application_key.empty();
    menu.separator()
        .command(page_command(PageKind::details), page_title_key(PageKind::details), has_application)
        .command(page_command(PageKind::target), page_title_key(PageKind::target),
                 has_application && !state.target_key.empty())
        .command(page_command(PageKind::history), page_title_key(PageKind::history), has_application)
        .command(page_command(PageKind::modules), page_title_key(PageKind::modules), state.process_id != 0);
}

void add_actions_menu(MenuBuilder& menu, const MenuState& state) {
    const PageTraits& page = page_traits(state.page);
    if (page.back) {
        menu.command(cmd_back, L"toolbar.back");
    }
    if (page.details != DetailsCommand::none) {
        menu.command(cmd_details,
                     page.details == DetailsCommand::application ? L"toolbar.details" : L"toolbar.target_details",
                     state.has_selection);
    }
    if (page.acts_on_application) {
        // The selected row's application, or the details page's own while the snapshot still
        // holds it: a command whose path or identity is missing has nothing to act on.
        const client::ApplicationSummary* application = state.selected_application;
        const bool has_image = application != nullptr && !application->image_path.empty();
        const bool has_path = application != nullptr && !application_path(*application).empty();
        menu.command(cmd_open, L"toolbar.open", has_image)
            .command(cmd_location, L"toolbar.location", has_path)
            .command(cmd_copy_path, L"toolbar.copy_path", has_path)
            .separator()
            .command(cmd_block, L"toolbar.block", blockable(application));
    }
    if (page.acts_on_target) {
        // A target of an application blocked as a whole is blocked already.
        menu.command(
            cmd_block_target, L"toolbar.block",
            blockable(state.selected_application) && !blocked_as_a_whole(state.selected_application, state.policies));
    }
    if (page.offers_history) {
        menu.command(cmd_history, L"toolbar.history");
    }
    if (page.acts_on_policy) {
        // Only an enabled rule can be restored, and only a failed one retried.
        const client::NetworkPolicyRecord* policy = state.selected_policy;
        menu.command(cmd_restore, L"toolbar.restore", policy != nullptr && policy->enabled)
            .command(cmd_retry, L"toolbar.retry", policy != nullptr && policy->enforcementState == failed_state);
    }
    if (page.loads_more) {
        menu.command(cmd_load_more, L"toolbar.load_more", state.more_results);
    }
    if (menu.empty()) {
        menu.command(cmd_refresh, L"toolbar.refresh");
    }
}

void add_application_context(MenuBuilder& menu, const TableContextState& state) {
    const client::ApplicationSummary* application = state.selected_application;
    if (application == nullptr) {
        return;
    }
    const bool blocked =
        match_policy(application->key, application->image_path, state.policies) == NetworkBlockState::blocked;
    const bool has_path = !application_path(*application).empty();
    menu.command(cmd_details, L"toolbar.details")
        .command(cmd_processes, L"toolbar.process_relationships")
        .command(cmd_block, blocked ? L"toolbar.restore" : L"toolbar.block", blockable(application))
        .separator()
        .command(cmd_copy_path, L"toolbar.copy_path", has_path)
        .command(cmd_location, L"toolbar.location", has_path);
}

void add_policy_context(MenuBuilder& menu, const TableContextState& state) {
    const client::NetworkPolicyRecord* policy = state.selected_policy;
    if (policy == nullptr) {
        return;
    }
    menu.command(cmd_restore, L"toolbar.restore", policy->enabled);
    if (policy->enforcementState == failed_state) {
        menu.command(cmd_retry, L"toolbar.retry");
    }
}

void add_target_context(MenuBuilder& menu, const TableContextState& state) {
    if (state.target == nullptr) {
        return;
    }
    const client::ApplicationSummary* application = state.selected_application;
    const std::string_view key = application != nullptr ? std::string_view(application->key) : std::string_view();
    const std::string_view image = application != nullptr ? std::string_view(application->image_path) : "";
    if (blocked_as_a_whole(application, state.policies)) {
        menu.command(cmd_block_target, L"toolbar.blocked_by_broader_rule", false);
        return;
    }
    const bool blocked =
        match_target_policy(key, image, state.target->family, state.target->address_hex, state.policies);
    menu.command(cmd_block_target, blocked ? L"toolbar.restore" : L"toolbar.block", blockable(application));
}

}  // namespace

const wchar_t* menu_title_key(MenuKind kind) noexcept {
    switch (kind) {
    case MenuKind::file: return L"menu.file";
    case MenuKind::view: return L"menu.view";
    case MenuKind::windows: return L"menu.navigate";
    case MenuKind::actions: return L"menu.actions";
    case MenuKind::help: return L"menu.help";
    }
    return L"menu.file";
}

bool can_block_application(std::string_view application_key, std::string_view image_path) noexcept {
    return application_key.starts_with("file:") && !image_path.empty();
}

const std::string& application_path(const client::ApplicationSummary& application) noexcept {
    return application.image_path.empty() ? application.icon_path : application.image_path;
}

std::vector<MenuEntry> menu_entries(MenuKind kind, const MenuState& state, const TextProvider& text) {
    MenuBuilder menu(text);
    switch (kind) {
    case MenuKind::file: add_file_menu(menu, state); break;
    case MenuKind::view: menu.command(cmd_columns, L"toolbar.columns", state.page != PageKind::processes); break;
    case MenuKind::windows: add_windows_menu(menu, state); break;
    case MenuKind::actions: add_actions_menu(menu, state); break;
    case MenuKind::help: menu.command(cmd_about, L"toolbar.about"); break;
    }
    return menu.take();
}

std::vector<MenuEntry> table_context_entries(const TableContextState& state, const TextProvider& text) {
    MenuBuilder menu(text);
    switch (state.page) {
    case PageKind::applications: add_application_context(menu, state); break;
    case PageKind::recent: menu.command(cmd_details, L"toolbar.details"); break;
    case PageKind::policies: add_policy_context(menu, state); break;
    case PageKind::details: menu.command(cmd_details, L"toolbar.target_details"); break;
    case PageKind::target: add_target_context(menu, state); break;
    default: break;  // the other pages select the row and show no menu
    }
    return menu.take();
}

std::vector<MenuEntry> process_context_entries(std::wstring_view image_path, const TextProvider& text) {
    const bool has_path = !image_path.empty();
    return MenuBuilder(text)
        .command(cmd_copy_process_path, L"toolbar.copy_process_path", has_path)
        .command(cmd_process_location, L"toolbar.location", has_path)
        .take();
}

std::vector<MenuEntry> tray_entries(const TextProvider& text) {
    return MenuBuilder(text).command(tray_open, L"toolbar.open").separator().command(tray_exit, L"toolbar.exit").take();
}

}  // namespace vantrel::ui
