// A page window's commands and menus: the dispatcher, the menu-bar drop-downs, the row context
// menus, the notification-area icon of the main window, and the theme and language switches.
#include "Vantrel.App/window/vantrel_app.h"

#include <algorithm>
#include <cmath>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/main_window_tray.h"
#include "Vantrel.App/window/page_columns.h"
#include "base/version.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/check_box.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/platform/view_root.h"
#include "win32_ui/scaffold/dialog.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::LocalizedText;
using win32_ui::modern::MenuEntry;
using win32_ui::ui::graphics::Point;

// Window DIPs to screen pixels at the window's DPI (halves away from zero).
POINT to_screen(HWND window, Point point) {
    const float scale = static_cast<float>(GetDpiForWindow(window)) / 96.0f;
    POINT screen{static_cast<LONG>(std::lround(point.x * scale)), static_cast<LONG>(std::lround(point.y * scale))};
    ClientToScreen(window, &screen);
    return screen;
}

}  // namespace

void VantrelApp::handle_command(std::uint32_t id) {
    // The menu that chose the command closes after it: while it is open it holds the window
    // manager's focus, which goes back to this window once it closes, asynchronously. A window
    // the command closes or a box it opens would then race that hand-back, and under X lose it
    // (no window active, or the box without the keyboard). Opened first, a window or box takes
    // the activation from the menu, which then closes without taking it back.
    run_command(decode_command(id));
    if (window_.is_open()) {
        menu_popup_.close();
        context_popup_.close();
    }
}

void VantrelApp::run_command(const Command& command) {
    if (is_external_operation(command.action)) {
        run_operation(command);
        return;
    }
    switch (command.action) {
    case CommandAction::refresh: refresh_all(); break;
    case CommandAction::exit: exit_window(); break;
    case CommandAction::settings: navigate(PageKind::settings); break;
    case CommandAction::columns: show_columns(); break;
    case CommandAction::theme: set_theme(static_cast<win32_ui::ui::graphics::ThemeMode>(command.argument)); break;
    case CommandAction::language:
        set_language(command.argument == 1 ? std::wstring(chinese_locale) : std::wstring(english_locale));
        break;
    case CommandAction::page: navigate(static_cast<PageKind>(command.argument)); break;
    case CommandAction::details:
        if (selected_row_) {
            open_details(*selected_row_);
        }
        break;
    case CommandAction::back: go_back(); break;
    case CommandAction::history: open_history(); break;
    case CommandAction::processes: open_processes(); break;
    case CommandAction::about: show_about(); break;
    default: break;  // ignored ids, and the operations dispatched above
    }
}

void VantrelApp::refresh_all() {
    switch (page_traits(page_).source) {
    case RowSource::query: request_current_query(); break;
    case RowSource::policies: request_policies(); break;
    case RowSource::adapters: refresh_adapters(); break;
    case RowSource::snapshot:
    case RowSource::none: refresh_rows(); break;
    }
}

void VantrelApp::exit_window() {
    // With `closing` set and the icon gone, the close handler cannot turn this into hiding.
    closing_ = true;
    tray_.remove_icon();
    hand_activation_to_opener();
    window_.close();
}

void VantrelApp::hand_activation_to_opener() {
    // Activated before this window goes, the opener keeps the activation whatever this window
    // owns (its menus go with it). Left to pick, the system or the window manager may pick another
    // window, or none.
    const HWND opener = request_.opener;
    const HWND foreground = GetForegroundWindow();
    if (is_main_ || foreground == nullptr || GetAncestor(foreground, GA_ROOTOWNER) != window_.hwnd() ||
        opener == nullptr || !IsWindow(opener) || !IsWindowVisible(opener) || !IsWindowEnabled(opener)) {
        return;
    }
    SetForegroundWindow(opener);
}

void VantrelApp::set_theme(win32_ui::ui::graphics::ThemeMode mode) {
    services_.application->set_theme_mode(mode);  // restyles every window; nothing is rebuilt
    services_.settings.save_theme(mode);          // a failure leaves this session's choice in force
}

void VantrelApp::set_language(std::wstring tag) {
    language_ = std::move(tag);
    services_.application->set_locale(language_);
    if (services_.agent_refusal_wording) {
        services_.agent_refusal_wording->set_locale(language_);
    }
    services_.settings.save_language(language_);
    if (callbacks_.rebuild_all) {
        callbacks_.rebuild_all();
    } else {
        rebuild_content();
    }
}

void VantrelApp::go_back() {
    const PageTraits& page = page_traits(page_);
    if (page.back_to_target_when_narrowed && target_) {
        navigate(PageKind::target);
    } else {
        navigate(page.back.value_or(PageKind::applications));
    }
}

void VantrelApp::open_history() {
    if (page_ != PageKind::target) {
        target_.reset();  // the history of the whole application
    } else if (!target_) {
        const auto row = std::find_if(target_rows_.begin(), target_rows_.end(),
                                      [this](const TargetRow& candidate) { return candidate.key == target_key_; });
        if (row == target_rows_.end()) {
            return;
        }
        target_ = client::EndpointRecord{row->family, row->address_hex, row->scope_id, 0, {}};
    }
    navigate(PageKind::history);
}

void VantrelApp::open_processes() {
    const client::ApplicationSummary* application = selected_application();
    if (application == nullptr || !callbacks_.open_page) {
        return;
    }
    PageRequest request;
    request.page = PageKind::processes;
    request.application_key = application->key;
    request.application_name = application->display_name;
    request.opener = window_.hwnd();
    callbacks_.open_page(std::move(request));
}

void VantrelApp::show_about() {
    const LocalizedText message = LocalizedText::joined(
        {LocalizedText::key(L"message.about"), LocalizedText::literal(L"\n\n"), LocalizedText::key(L"about.version"),
         LocalizedText::literal(L" " VANTREL_VERSION_TEXT)});
    show_message(message, LocalizedText::key(L"toolbar.about"), MB_ICONINFORMATION);
}

void VantrelApp::show_error(std::wstring_view key) {
    show_message(LocalizedText::key(std::wstring(key)), LocalizedText::key(L"app.title"), MB_ICONERROR);
}

int VantrelApp::show_message(const LocalizedText& message, const LocalizedText& caption, UINT type) {
    if (services_.message_box) {
        const win32_ui::modern::LocalizationContext context = services_.application->make_localization();
        return services_.message_box(window_.hwnd(), context.resolve(message), context.resolve(caption), type);
    }
    return win32_ui::scaffold::message_box(*services_.application, window_.hwnd(), message, caption, type);
}

bool VantrelApp::initialize_tray(HICON icon) {
    const HWND handle = window_.hwnd();
    // Without its icon resource the program still gets an icon, and so still hides on close.
    return install_main_tray(tray_, window_, icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION),
                             text_provider(), [handle] { PostMessageW(handle, wm_app_command, cmd_exit, 0); });
}

const client::ApplicationSummary* VantrelApp::page_application() const {
    for (const client::ApplicationSummary& summary : snapshot_.applications) {
        if (summary.key == application_key_) {
            return &summary;
        }
    }
    return nullptr;
}

const client::ApplicationSummary* VantrelApp::selected_application() const {
    if (page_ == PageKind::details || page_ == PageKind::target || page_ == PageKind::history) {
        return page_application();
    }
    if (!selected_row_) {
        return nullptr;
    }
    for (const client::ApplicationSummary& summary : application_rows_) {
        if (row_key_hash(summary.key) == *selected_row_) {
            return &summary;
        }
    }
    return nullptr;
}

const client::NetworkPolicyRecord* VantrelApp::selected_policy() const {
    if (!selected_row_) {
        return nullptr;
    }
    for (const client::NetworkPolicyRecord& policy : policies_) {
        if (row_key_hash(policy.policyId) == *selected_row_) {
            return &policy;
        }
    }
    return nullptr;
}

MenuState VantrelApp::menu_state() const {
    MenuState state;
    state.page = page_;
    state.is_main = is_main_;
    state.has_selection = selected_row_.has_value();
    state.application_key = application_key_;
    state.target_key = target_key_;
    state.process_id = process_id_;
    state.selected_application = selected_application();
    state.selected_policy = selected_policy();
    state.more_results = page_has_more_results();
    state.policies = policies_;
    return state;
}

std::vector<MenuEntry> VantrelApp::menu_entries(MenuKind kind) const {
    return ui::menu_entries(kind, menu_state(), text_provider());
}

bool VantrelApp::show_menu(MenuKind kind) {
    win32_ui::modern::Button* const button = menu_buttons_[static_cast<std::size_t>(kind)];
    const HWND handle = window_.hwnd();
    if (button == nullptr || handle == nullptr) {
        return false;
    }
    menu_popup_.close();
    // Entries are built now, so that enabling reflects the state as the menu opens.
    auto menu = std::make_unique<win32_ui::modern::MenuView>(
        menu_entries(kind),
        [this, handle](unsigned id) {
            // A command ends the keyboard's visit to the menu bar, as on Windows: the focus
            // goes back to where it was before F10 or Alt, once the menu has closed.
            window_.host().surface().view_root().focus_manager().restore_focus();
            PostMessageW(handle, wm_app_command, id, 0);  // the dispatcher closes the menu after it
        },
        page_menu_layout);
    const win32_ui::ui::graphics::Size size = menu->preferred_size();
    const win32_ui::ui::graphics::Rect bounds = button->visual_bounds_in_root();
    const float scale = static_cast<float>(GetDpiForWindow(handle)) / 96.0f;
    const POINT corner = to_screen(handle, {bounds.x, bounds.y});
    const RECT anchor{corner.x, corner.y, corner.x + static_cast<LONG>(std::lround(bounds.width * scale)),
                      corner.y + static_cast<LONG>(std::lround(bounds.height * scale))};
    return menu_popup_.show(handle, anchor, std::move(menu), size, services_.application->palette(), 1.0f, false,
                            false);
}

void VantrelApp::show_context_entries(Point position, std::vector<MenuEntry> entries,
                                      std::function<void(std::uint32_t id)> handler) {
    const HWND handle = window_.hwnd();
    if (entries.empty() || handle == nullptr) {
        return;
    }
    menu_popup_.close();
    context_popup_.close();
    // The handler acts or posts its command first, so that the menu closes after it (as in
    // handle_command).
    auto wrapped = [this, handler = std::move(handler)](std::uint32_t id) {
        handler(id);
        context_popup_.post_close();
    };
    context_popup_.show_context_menu(handle, to_screen(handle, position), std::move(entries), std::move(wrapped),
                                     services_.application->palette(), page_menu_layout);
}

void VantrelApp::show_table_context(std::uint64_t row_key, std::size_t row, Point position) {
    if (table_view_ == nullptr || window_.hwnd() == nullptr) {
        return;
    }
    table_view_->set_selection(row);
    selected_row_ = row_key;
    TableContextState state;
    state.page = page_;
    state.selected_application = selected_application();
    state.selected_policy = selected_policy();
    state.policies = policies_;
    const auto target = std::find_if(target_rows_.begin(), target_rows_.end(),
                                     [this](const TargetRow& candidate) { return candidate.key == target_key_; });
    state.target = target != target_rows_.end() ? &*target : nullptr;
    const HWND handle = window_.hwnd();
    show_context_entries(position, table_context_entries(state, text_provider()),
                         [handle](std::uint32_t id) { PostMessageW(handle, wm_app_command, id, 0); });
}

void VantrelApp::show_process_context(std::uint64_t node, Point position) {
    const client::ProcessTreeRow* process = tree_model_ ? tree_model_->node_for(node) : nullptr;
    if (process == nullptr) {
        return;  // the tree's selection stays as it is
    }
    std::wstring path = to_utf16(process->image_path);
    std::vector<MenuEntry> entries = process_context_entries(path, text_provider());
    show_context_entries(position, std::move(entries), [this, path = std::move(path)](std::uint32_t id) {
        run_process_operation(id, path);  // acts at once: these ids never reach the dispatcher
    });
}

void VantrelApp::show_columns() {
    using namespace win32_ui::modern;
    const std::vector<TableColumn> columns = page_columns(page_, geoip_available_);
    if (columns.empty()) {
        return;
    }
    std::vector<bool>& stored = column_visibility_[static_cast<std::size_t>(page_)];
    auto edited = std::make_shared<std::vector<bool>>(column_choice_to_edit(stored, columns.size()));
    auto boxes =
        std::make_unique<StackPanel>(Orientation::vertical, 6.0f, win32_ui::ui::graphics::Thickness{14, 14, 14, 14});
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto box = std::make_unique<CheckBox>(static_cast<std::uint32_t>(1000 + i),
                                              services_.application->localize(columns[i].title), (*edited)[i]);
        box->on_checked_changed([edited, i](bool checked) { (*edited)[i] = checked; });
        boxes->add_child(std::move(box));
    }

    win32_ui::scaffold::DialogOptions options;
    options.title = LocalizedText::key(L"toolbar.columns");
    options.owner = window_.hwnd();
    options.size = {440, column_dialog_height(columns.size())};
    options.minimum_size = {360, 260};
    options.scale = static_cast<float>(GetDpiForWindow(window_.hwnd())) / 96.0f;
    options.default_result = 6;
    options.cancel_result = 2;
    win32_ui::scaffold::Dialog dialog(*services_.application);
    const int result = dialog.show_modal(
        options, std::move(boxes),
        {{6, LocalizedText::key(L"toolbar.save"), true}, {2, LocalizedText::key(L"toolbar.cancel"), false}});
    if (std::optional<std::vector<bool>> saved = saved_column_choice(result, *edited)) {
        stored = std::move(*saved);
        PostMessageW(window_.hwnd(), wm_app_rebuild, 0, 0);
    }
}

}  // namespace vantrel::ui
