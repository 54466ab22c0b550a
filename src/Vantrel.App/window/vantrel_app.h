// One top-level window of the desktop program showing one page: its native window and view
// tree, the page's table and status bar, the rows it builds from monitor snapshots or the
// interface table, and (on the main window) the live link to the agent.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Vantrel.App/agent_refusal_texts.h"
#include "Vantrel.App/application_icon_cache.h"
#include "Vantrel.App/operations/agent_client.h"
#include "Vantrel.App/operations/background_queries.h"
#include "Vantrel.App/operations/background_worker.h"
#include "Vantrel.App/operations/network_policy_actions.h"
#include "Vantrel.App/operations/shell_actions.h"
#include "Vantrel.App/operations/storage_watch.h"
#include "Vantrel.App/page_rows.h"
#include "Vantrel.App/process_tree_model.h"
#include "Vantrel.App/target_aggregation.h"
#include "Vantrel.App/text_table_model.h"
#include "Vantrel.App/view_filters.h"
#include "Vantrel.App/window/adapter_rates.h"
#include "Vantrel.App/window/async_state.h"
#include "Vantrel.App/window/commands.h"
#include "Vantrel.App/window/page_menus.h"
#include "Vantrel.App/window/page_request.h"
#include "Vantrel.App/window/page_traits.h"
#include "Vantrel.App/window/stored_settings.h"
#include "client/ip_intelligence.h"
#include "client/monitor_session.h"
#include "client/network_interface_list.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/loading_indicator.h"
#include "win32_ui/platform/popup_window.h"
#include "win32_ui/platform/win32_combo_box.h"
#include "win32_ui/platform/win32_edit.h"
#include "win32_ui/scaffold/application.h"
#include "win32_ui/scaffold/dialog.h"
#include "win32_ui/scaffold/tray_menu.h"
#include "win32_ui/scaffold/window.h"

namespace win32_ui::modern {
class Button;
}

namespace vantrel::ui {

class SemanticText;

// Private messages of a page window.
inline constexpr UINT wm_app_rebuild = WM_APP + 0x312;
inline constexpr UINT wm_app_command = WM_APP + 0x315;
inline constexpr UINT wm_app_open_details = WM_APP + 0x316;  // wParam: the row key
inline constexpr UINT wm_app_open_modules = WM_APP + 0x317;  // wParam: process id, lParam: creation time
inline constexpr UINT_PTR timer_adapters = 101;
inline constexpr UINT_PTR timer_policies = 102;   // the main window and the policies page
inline constexpr UINT_PTR timer_elevation = 103;  // the main window, while the elevation question is awaited
inline constexpr UINT_PTR page_window_subclass_id = 0x51585532;
inline constexpr int program_icon_id = 5001;

// What every page window of the process shares, made once by `run`. The seams are what tests
// replace: the agent link, the interface table and the clock of the adapters page.
struct AppServices {
    using SessionFactory =
        std::function<std::unique_ptr<runtime::MonitorSession>(runtime::MonitorSession::Callback callback)>;

    HINSTANCE instance = nullptr;
    win32_ui::scaffold::Application* application = nullptr;  // not owned
    std::shared_ptr<ApplicationIconCache> icon_cache;
    std::shared_ptr<geoip::IpIntelligence> ip_intelligence;
    SessionFactory make_session;
    std::function<std::vector<client::NetworkInterfaceInfo>()> enumerate_interfaces;
    std::function<std::int64_t()> steady_now;          // nanoseconds
    SettingsStore settings;                            // where the language and theme are kept
    win32_ui::scaffold::ShellNotify* shell = nullptr;  // the notification area; null: the system's
    // Shows a message box (MessageBoxW's flags and result); null: the scaffold's own box.
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)> message_box;
    std::shared_ptr<const AgentClient> agent;  // the query pipe's calls, shared with background threads
    SerialActions* serial_actions = nullptr;   // not owned; the one gate of the process's serial worker
    ShellActions* shell_actions = nullptr;     // not owned; launch, folder selection, elevated start
    // Why the agent service stopped, in the windows' language: shared with the session's worker.
    std::shared_ptr<AgentRefusalWording> agent_refusal_wording;
};

class VantrelApp;

// How page windows reach each other through `run`'s window list; each window holds copies.
struct PageCallbacks {
    std::function<void(PageRequest)> open_page;
    std::function<void(const runtime::MonitorSnapshot&)> broadcast_snapshot;  // to the other windows
    std::function<void(const std::vector<client::NetworkPolicyRecord>&, const VantrelApp*)> broadcast_policies;
    std::function<void(const StorageNotice&)> broadcast_storage;  // from the main window to the others
    std::function<void()> rebuild_all;
};

// Neither copyable nor movable: the native window, the session callback and the hand-off refer
// to its address. UI thread only; other threads reach it through `async_state`.
class VantrelApp {
public:
    VantrelApp(const AppServices& services, PageRequest request, bool is_main, PageCallbacks callbacks);
    ~VantrelApp();
    VantrelApp(const VantrelApp&) = delete;
    VantrelApp& operator=(const VantrelApp&) = delete;

    // Creates, subclasses, fills and shows the native window; the main window also reads the
    // stored language and theme and starts the agent link. False when the window cannot be
    // made (nothing is shown).
    bool initialize(int show_command);

    // Stores the snapshot and, while the window is on screen, refreshes its rows and status;
    // the main window hands it on to the other windows.
    void apply_snapshot(const runtime::MonitorSnapshot& snapshot);
    // Builds the page's rows from the window's data and tells the table what changed.
    void refresh_rows();
    void update_status_bar();
    void rebuild_content();
    void update_title();
    void navigate(PageKind page);
    void open_details(std::uint64_t row_key);
    void refresh_adapters();
    void set_policies(const std::vector<client::NetworkPolicyRecord>& list);
    // What the status bar says of the agent's history, as the main window learnt it.
    void set_storage_notice(const StorageNotice& notice);

    // Runs a command posted as WM_APP+0x315 (menus, context menus, settings, the tray's Exit).
    void handle_command(std::uint32_t id);
    std::vector<win32_ui::modern::MenuEntry> menu_entries(MenuKind kind) const;
    // Opens the menu under its menu-bar button; false when there is no button or window.
    bool show_menu(MenuKind kind);
    // Selects the row, then shows the page's context menu for it at `position` (client DIPs).
    void show_table_context(std::uint64_t row_key, std::size_t row, win32_ui::ui::graphics::Point position);
    // The process tree's menu for a node: copy its image path, open its location.
    void show_process_context(std::uint64_t node, win32_ui::ui::graphics::Point position);
    // Applies the typed custom range (the Apply button of the range row).
    void apply_custom_range();
    // The application the page is about (pages 5 to 7) or of the selected row; null when none.
    const client::ApplicationSummary* selected_application() const;
    const client::NetworkPolicyRecord* selected_policy() const;

    win32_ui::scaffold::Window& window() noexcept { return window_; }
    const PageRequest& request() const noexcept { return request_; }
    PageKind page() const noexcept { return page_; }
    bool is_main() const noexcept { return is_main_; }
    const runtime::MonitorSnapshot& snapshot() const noexcept { return snapshot_; }
    const std::vector<client::NetworkPolicyRecord>& policies() const noexcept { return policies_; }
    const StorageNotice& storage_notice() const noexcept { return storage_notice_; }
    const std::wstring& title() const noexcept { return title_; }
    const std::shared_ptr<AsyncState>& async_state() const noexcept { return async_state_; }
    win32_ui::modern::LazyTable* table_view() const noexcept { return table_view_; }
    const std::shared_ptr<TextTableModel>& table_model() const noexcept { return table_model_; }
    win32_ui::modern::LazyTreeView* tree_view() const noexcept { return tree_view_; }
    win32_ui::modern::LoadingIndicator* loading_indicator() const noexcept { return loading_indicator_; }
    const std::shared_ptr<ProcessTreeModel>& tree_model() const noexcept { return tree_model_; }
    const std::array<win32_ui::modern::Widget*, 5>& status_labels() const noexcept { return status_labels_; }
    // The line above the status bar with the agent's word on its history; empty text and no
    // space taken while there is none.
    win32_ui::modern::Widget* storage_label() const noexcept;
    const std::vector<AdapterRow>& adapters() const noexcept { return adapters_; }
    win32_ui::scaffold::TrayMenu& tray() noexcept { return tray_; }
    win32_ui::modern::PopupWindow& menu_popup() noexcept { return menu_popup_; }
    win32_ui::modern::PopupWindow& context_popup() noexcept { return context_popup_; }
    const std::array<win32_ui::modern::Button*, menu_kind_count>& menu_buttons() const noexcept {
        return menu_buttons_;
    }
    win32_ui::modern::View* custom_range_row() const noexcept { return custom_range_row_; }
    win32_ui::modern::Widget* empty_text() const noexcept { return empty_text_; }
    int time_range() const noexcept { return time_range_; }
    int second_time_range() const noexcept { return second_time_range_; }
    const std::optional<CustomRange>& custom_range() const noexcept { return custom_range_; }
    const std::optional<CustomRange>& first_seen_range() const noexcept { return first_seen_range_; }

private:
    static LRESULT CALLBACK window_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                 UINT_PTR subclass_id, DWORD_PTR reference) noexcept;
    std::optional<LRESULT> handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void read_stored_preferences();
    bool initialize_tray(HICON icon);
    void refresh_all();
    void run_command(const Command& command);
    void exit_window();
    // Activates the window this page was opened from when this one, or a window it owns, is in
    // front: its close then hands the activation back to where the user came from.
    void hand_activation_to_opener();
    void set_theme(win32_ui::ui::graphics::ThemeMode mode);
    void set_language(std::wstring tag);
    // Points the window's subject at the application and opens (or focuses) its details.
    // `application_name`: the name the chosen row shows, for the new window's title (UTF-8).
    void open_application_details(const std::string& application_key, std::string application_name);
    void go_back();
    void open_history();
    void open_processes();
    void show_about();
    void show_error(std::wstring_view key);
    // Keys in the text and caption follow a language change while the box is open.
    int show_message(const win32_ui::modern::LocalizedText& message, const win32_ui::modern::LocalizedText& caption,
                     UINT type);
    MenuState menu_state() const;
    void show_context_entries(win32_ui::ui::graphics::Point position, std::vector<win32_ui::modern::MenuEntry> entries,
                              std::function<void(std::uint32_t id)> handler);
    const client::ApplicationSummary* page_application() const;
    bool shows_custom_range_row() const;
    // Whether the custom-range row applies to the first-observed combo rather than the first.
    bool range_row_sets_first_seen() const;
    std::unique_ptr<win32_ui::modern::View> build_menu_bar();
    std::unique_ptr<win32_ui::modern::View> build_menu_controls();
    std::unique_ptr<win32_ui::modern::View> build_custom_range_row();
    std::unique_ptr<win32_ui::modern::View> build_settings();
    std::unique_ptr<win32_ui::modern::View> build_setting_card(std::wstring_view title, std::wstring_view description,
                                                               std::wstring_view label, int combo_id,
                                                               std::vector<std::wstring> items, int selection,
                                                               std::function<void(int)> on_change);
    std::unique_ptr<win32_ui::modern::Win32Edit> make_edit(int control_id, std::wstring text, std::wstring placeholder,
                                                           float width,
                                                           std::function<void(std::wstring_view)> on_change);
    std::unique_ptr<win32_ui::modern::Win32ComboBox> make_combo(int control_id, std::vector<std::wstring> items,
                                                                int selection, float width,
                                                                std::function<void(int)> on_change);
    std::vector<std::wstring> item_texts(std::initializer_list<const wchar_t*> keys) const;
    void post_rebuild() const;
    void post_command(std::uint32_t id) const;

    // Work that reaches the agent, a file or the shell; the window only dispatches it here.
    void run_operation(const Command& command);
    void run_process_operation(std::uint32_t id, const std::wstring& image_path);  // 4321, 4322
    void request_current_query();
    void request_policies();
    bool page_has_more_results() const;
    PageQueryHooks query_hooks();
    TimeSelection time_selection() const;
    // The indicator runs while the window connects, queries, or waits for an operation.
    void update_loading_indicator();
    void toggle_app_policy();
    void toggle_target_policy();
    struct ToggleQuestions {
        const wchar_t* restore;  // text keys of the confirmations
        const wchar_t* block;
    };
    // Asks, then restores or enables as planned; "message.no_identity" without a plan.
    void carry_out_toggle(const std::optional<PolicyToggle>& plan, const ToggleQuestions& questions,
                          const std::wstring& subject);
    void confirm_restore_rule();
    void retry_policy();
    void restore_network_policy(const std::string& policy_id);
    // Hands the operation to the serial worker; "message.operation_running" while one runs.
    void run_serial_action(SerialActionKind kind, SerialOperation operation);
    void finish_serial_action(SerialActionKind kind, const std::wstring& error);
    bool confirm(std::wstring_view key, const std::wstring& subject);
    void show_error_text(const std::wstring& message);
    void export_table();
    std::vector<std::wstring> export_titles() const;
    // Follows the snapshot for the elevation question, which comes once the offer has held.
    void offer_elevation();
    // The main window follows the snapshot for the agent's storage status, asks for it when
    // due and hands what it learns to every window.
    void follow_storage();
    void take_storage_notice();
    void show_storage_notice();
    // Asks once whether to run the agent elevated and, on Yes, starts the program with
    // "--agent-host".
    void request_agent_elevation();
    // The elevation question in a box that `elevation_question_` can close while it is open.
    int ask_elevation(std::wstring_view key, UINT flags);
    void show_columns();
    std::wstring text(std::wstring_view key) const;
    TextProvider text_provider() const;
    std::unique_ptr<win32_ui::modern::View> build_status_bar();
    std::unique_ptr<win32_ui::modern::LazyTable> build_table();
    std::unique_ptr<win32_ui::modern::LazyTreeTable> build_tree();
    // What a content rebuild keeps of the table it replaces.
    struct TablePlace {
        std::vector<std::uint64_t> keys;  // the rows' keys, in their order
        std::size_t anchor_index = 0;     // the row at the top of the viewport
        float anchor_offset = 0;          // DIPs of it above the top
        float horizontal_offset = 0;      // DIPs
    };
    TablePlace table_place() const;
    // Selects the selected row's key again (or forgets it when it is gone), and scrolls back
    // to where the table was when the rows are the same ones.
    void restore_table_place(const TablePlace& place);
    // Shows the window's sort on a new table's header (before its adapter is installed).
    void show_sort_on_header(win32_ui::modern::LazyTable& table);
    // Why an empty table or tree is empty, over it; empty text while it has rows.
    std::unique_ptr<win32_ui::modern::View> build_empty_text();
    void update_empty_text();
    std::wstring empty_table_text();
    // After a change of a time-range combo or of the custom range: a rebuild when the
    // custom-range row appears or goes, else the rows are refreshed where they stand.
    void time_ranges_changed();
    // Where the keyboard focus stands in the content, named by what the focused view stands
    // for (the views themselves do not outlive a rebuild), and whether its ring showed.
    struct FocusPlace {
        enum class Part : std::uint8_t { none, menu, control, header, rows };
        Part part = Part::none;
        std::uint64_t id = 0;  // the menu's kind, the control's id or the column's id
        bool visible = false;
        bool in_view = true;  // rows: the focus was on a row the rows' viewport showed
    };
    FocusPlace focus_place();
    // Gives the focus back to the view that stands for the place in the content built since,
    // else to the rows. In a window that is not the active one the surface keeps it for the
    // window's next activation, so a rebuild in the background takes nothing from the foreground.
    void restore_focus(const FocusPlace& place);
    // The table's row the user chose or the tree's, else the rows' Tab stop, else the view
    // itself; the first Tab stop on a page without rows.
    void focus_rows(win32_ui::modern::FocusOrigin origin);
    // The table's body or the tree; null on a page without rows.
    win32_ui::modern::detail::LazyViewport* rows_view() const;
    // The processes page's process the keyboard or pointer chose: Windows > Process modules opens it.
    void choose_process(std::uint64_t node);
    // The processes page's rows: of its application, named and searched as the tree shows them;
    // built over `recycled`, rows an earlier refresh no longer needs.
    std::vector<client::ProcessTreeRow> shown_processes(std::vector<client::ProcessTreeRow> recycled = {}) const;
    void refresh_process_tree();
    std::vector<TextRow> build_page_rows();
    ApplicationTargets application_targets() const;
    std::wstring selected_application_name() const;
    bool on_screen() const;

    AppServices services_;
    win32_ui::scaffold::Window window_;
    win32_ui::scaffold::TrayMenu tray_;            // holds an icon on the main window only
    win32_ui::modern::PopupWindow menu_popup_;     // the menu-bar drop-downs
    win32_ui::modern::PopupWindow context_popup_;  // row context menus
    std::shared_ptr<AsyncState> async_state_;
    PageRequest request_;  // unchanged: the window's identity
    bool is_main_;
    PageCallbacks callbacks_;
    bool geoip_available_;
    std::unique_ptr<runtime::MonitorSession> session_;  // main window only
    runtime::MonitorSnapshot snapshot_;
    PageKind page_;
    bool closing_ = false;

    // The page's subject: copied from the request, changed by navigation.
    std::string application_key_;
    std::string target_key_;
    std::string target_name_;
    std::string application_name_;
    std::optional<client::EndpointRecord> target_;
    std::uint32_t process_id_ = 0;
    std::uint64_t process_creation_time_ = 0;
    std::wstring title_;  // last given to SetWindowTextW

    // The page's presentation, kept across content rebuilds.
    std::wstring search_text_;
    std::wstring language_;         // the tag last chosen by a language command
    int time_range_ = 0;            // TimeRange: last activity, or the window of a query
    int second_time_range_ = 0;     // TimeRange: first observation (applications page)
    int activity_filter_ = 0;       // ActivityFilter
    int status_filter_ = 0;         // StatusFilter
    std::wstring range_from_text_;  // the custom-range edits, kept while typed
    std::wstring range_to_text_;
    std::optional<CustomRange> custom_range_;      // applied to the first time-range combo
    std::optional<CustomRange> first_seen_range_;  // applied to the first-observed combo (applications page)
    bool range_row_for_first_seen_ = false;        // the first-observed combo was set to "custom" last
    std::optional<std::uint64_t> sort_column_;
    win32_ui::modern::TableSortDirection sort_direction_ = win32_ui::modern::TableSortDirection::none;
    std::optional<std::uint64_t> selected_row_;
    std::array<std::vector<bool>, page_kind_count> column_visibility_;
    std::array<std::unordered_map<std::uint64_t, float>, page_kind_count> column_widths_;

    // The page's data.
    std::vector<client::ApplicationSummary> application_rows_;
    std::vector<TargetRow> target_rows_;
    std::vector<FlowRow> flow_rows_;
    std::vector<client::NetworkPolicyRecord> policies_;
    std::vector<AdapterRow> adapters_;
    AdapterRateTracker adapter_rates_;
    TargetRowBuilder target_row_builder_;
    FlowRowBuilder flow_row_builder_;
    bool connecting_ = true;
    std::unique_ptr<PageQueries> queries_;             // null without an agent client
    bool operation_running_ = false;                   // a serial action of this window is queued or running
    bool restore_running_ = false;                     // one restore per window at a time
    std::unique_ptr<ElevationOffer> elevation_offer_;  // main window with a shell only
    StorageWatch storage_watch_;                       // main window only
    StorageNotice storage_notice_;
    win32_ui::scaffold::Dialog* elevation_question_ = nullptr;  // not owned; the open elevation question
    std::wstring context_process_path_;  // image path of the process whose context menu opened last

    // Non-owning views of the current content, cleared before it is replaced.
    win32_ui::modern::LazyTable* table_view_ = nullptr;
    win32_ui::modern::LazyTreeView* tree_view_ = nullptr;
    win32_ui::modern::LoadingIndicator* loading_indicator_ = nullptr;
    std::array<win32_ui::modern::Widget*, 5> status_labels_{};
    SemanticText* storage_label_ = nullptr;
    std::array<win32_ui::modern::Button*, menu_kind_count> menu_buttons_{};
    win32_ui::modern::View* custom_range_row_ = nullptr;
    win32_ui::modern::Widget* empty_text_ = nullptr;
    // The time-range combos of the menu bar: 61 and 62, or 64 alone (then the second is null).
    std::array<win32_ui::modern::Win32ComboBox*, 2> time_range_combos_{};
    std::shared_ptr<TextTableModel> table_model_;
    std::shared_ptr<ProcessTreeModel> tree_model_;
};

}  // namespace vantrel::ui
