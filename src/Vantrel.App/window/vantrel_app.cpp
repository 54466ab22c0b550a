// A page window of the desktop program: start-up, messages, content, snapshots and rows.
#include "Vantrel.App/window/vantrel_app.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "Vantrel.App/cell_views.h"
#include "Vantrel.App/display_format.h"
#include "Vantrel.App/local_time.h"
#include "Vantrel.App/preferred_locale.h"
#include "Vantrel.App/status_metric.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/main_window_tray.h"
#include "Vantrel.App/window/page_columns.h"
#include "Vantrel.App/window/page_empty_text.h"
#include "base/version.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/text.h"
#include "win32_ui/platform/swallowed_exceptions.h"

namespace vantrel::ui {
namespace {

using win32_ui::layout::GridTrack;
using win32_ui::modern::GridCell;
using win32_ui::modern::GridPanel;
using win32_ui::modern::LazyTable;
using win32_ui::modern::Orientation;
using win32_ui::modern::StackPanel;
using win32_ui::modern::TableSortDirection;
using win32_ui::modern::TextStyle;
using win32_ui::ui::graphics::Size;

constexpr wchar_t main_title_suffix[] = L" \u2014 v" VANTREL_VERSION_TEXT;
constexpr wchar_t page_title_suffix[] = L" \u2014 Vantrel";
constexpr wchar_t title_separator[] = L" \u00B7 ";

std::size_t page_index(PageKind page) {
    return static_cast<std::size_t>(page);
}

const wchar_t* state_key(runtime::MonitorState state) {
    switch (state) {
    case runtime::MonitorState::waiting: return L"status.waiting";
    case runtime::MonitorState::monitoring: return L"status.monitoring";
    case runtime::MonitorState::inactive: return L"status.inactive";
    case runtime::MonitorState::unavailable: return L"status.unavailable";
    case runtime::MonitorState::starting: return L"status.starting";
    case runtime::MonitorState::unresponsive: return L"status.unresponsive";
    case runtime::MonitorState::connecting: break;
    }
    return L"status.connecting";
}

constexpr wchar_t state_message_separator[] = L" \u2014 ";

bool shows_session_message(runtime::MonitorState state) {
    return state != runtime::MonitorState::connecting && state != runtime::MonitorState::waiting;
}

// Whether the rates and counts the session publishes came from an agent's data: without one
// (before the first snapshot, no agent, a hung agent) they are not known rather than zero.
bool carries_measurements(runtime::MonitorState state) {
    return state == runtime::MonitorState::monitoring || state == runtime::MonitorState::inactive;
}

constexpr wchar_t not_measured[] = L"\u2014";

bool is_connecting(runtime::MonitorState state) {
    return state == runtime::MonitorState::connecting || state == runtime::MonitorState::waiting ||
           state == runtime::MonitorState::starting;
}

// A label and its value side by side; the value view is handed back through `value`.
std::unique_ptr<StatusMetric> status_metric(const std::wstring& label, float label_width, float value_width,
                                            SemanticKind kind, win32_ui::modern::Widget*& value) {
    auto metric = std::make_unique<StatusMetric>(label, label_width, value_width, kind);
    value = &metric->value();
    return metric;
}

}  // namespace

VantrelApp::VantrelApp(const AppServices& services, PageRequest request, bool is_main, PageCallbacks callbacks)
    : services_(services),
      window_(*services.application),
      tray_(*services.application,
            services.shell != nullptr ? *services.shell : win32_ui::scaffold::system_shell_notify()),
      async_state_(std::make_shared<AsyncState>([this](const runtime::MonitorSnapshot& s) { apply_snapshot(s); })),
      request_(std::move(request)),
      is_main_(is_main),
      callbacks_(std::move(callbacks)),
      geoip_available_(services.ip_intelligence && services.ip_intelligence->has_data()),
      page_(request_.page),
      application_key_(request_.application_key),
      target_key_(request_.target_key),
      target_name_(request_.target_name),
      application_name_(request_.application_name),
      target_(request_.target),
      process_id_(request_.process_id),
      process_creation_time_(request_.process_creation_time) {
    if (services_.agent) {
        queries_ = std::make_unique<PageQueries>(services_.agent, async_state_, query_hooks());
    }
    if (is_main_ && services_.shell_actions != nullptr) {
        elevation_offer_ = std::make_unique<ElevationOffer>(
            *services_.shell_actions, [this](std::wstring_view key, UINT flags) { return ask_elevation(key, flags); },
            [this] {
                if (elevation_question_ != nullptr) {
                    elevation_question_->end(0);
                }
            },
            [this] { show_error(L"message.agent_failed"); });
    }
}

VantrelApp::~VantrelApp() {
    async_state_->detach();
    if (session_) {
        session_->stop();
    }
    menu_popup_.close();
    tray_.remove_icon();
    // The window goes now, while the members its views, handlers and subclass reach still exist;
    // declared before them, it would otherwise be destroyed after all of them.
    window_.close();
}

bool VantrelApp::initialize(int show_command) {
    win32_ui::scaffold::Application& application = *services_.application;
    if (is_main_) {
        application.set_resource_bundle(shared_string_bundle());
        read_stored_preferences();
    }
    win32_ui::scaffold::WindowOptions options;
    options.instance = services_.instance;
    options.title = is_main_ ? text(L"app.title") + main_title_suffix : text(page_title_key(page_));
    options.icon = LoadIconW(services_.instance, MAKEINTRESOURCEW(program_icon_id));
    const bool settings = page_ == PageKind::settings;
    options.size = settings ? Size{760, 520} : Size{1240, 760};
    options.minimum_size = settings ? Size{620, 460} : Size{1080, 600};
    if (!window_.create(options) || !SetWindowSubclass(window_.hwnd(), window_subclass_proc, page_window_subclass_id,
                                                       reinterpret_cast<DWORD_PTR>(this))) {
        return false;
    }
    async_state_->set_window(window_.hwnd());
    window_.on_close([this] {
        const win32_ui::scaffold::CloseAction action = close_request_action(is_main_, closing_, tray_.has_icon());
        if (action == win32_ui::scaffold::CloseAction::close) {
            hand_activation_to_opener();
        }
        return action;
    });
    window_.on_destroy([this] {
        closing_ = true;
        // The session's stop cancels a blocked pipe read and joins its thread, so closing
        // ends the program promptly whatever the agent does.
        if (session_) {
            session_->stop();
        }
        if (is_main_) {
            PostQuitMessage(0);
        }
    });
    if (is_main_) {
        initialize_tray(options.icon);
    }
    rebuild_content();
    if (is_main_ && services_.make_session) {
        session_.reset();
        session_ = services_.make_session(
            [state = async_state_](const runtime::MonitorSnapshot& snapshot) { state->deliver_snapshot(snapshot); });
        session_->start();
    }
    if (page_ == PageKind::adapters) {
        SetTimer(window_.hwnd(), timer_adapters, 2000, nullptr);
        refresh_adapters();
    }
    request_current_query();
    if (is_main_ || page_ == PageKind::policies) {
        request_policies();
        SetTimer(window_.hwnd(), timer_policies, 5000, nullptr);
    }
    window_.show(show_command);
    return true;
}

void VantrelApp::read_stored_preferences() {
    win32_ui::scaffold::Application& application = *services_.application;
    application.set_locale(services_.settings.read_language().value_or(preferred_ui_locale()));
    application.set_theme_mode(services_.settings.read_theme());
    if (services_.agent_refusal_wording) {
        services_.agent_refusal_wording->set_locale(application.locale());
    }
}

LRESULT CALLBACK VantrelApp::window_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                  UINT_PTR subclass_id, DWORD_PTR reference) noexcept {
    auto* const app = reinterpret_cast<VantrelApp*>(reference);
    if (app != nullptr) {
        try {
            if (app->tray_.handle_message(message, wparam, lparam)) {
                return 0;
            }
            if (message == WM_NCDESTROY) {
                app->async_state_->detach();
                RemoveWindowSubclass(window, window_subclass_proc, subclass_id);
            } else if (message == WM_LBUTTONDBLCLK && (app->table_view_ != nullptr || app->tree_view_ != nullptr)) {
                // The rows see a second press; they time double clicks themselves.
                return DefSubclassProc(window, WM_LBUTTONDOWN, wparam, lparam);
            } else if (const std::optional<LRESULT> result = app->handle_message(message, wparam, lparam)) {
                return *result;
            }
        } catch (...) {
            // A failing handler leaves the message to the default handling; the window stays usable.
            win32_ui::platform::count_swallowed_exception();
        }
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

std::optional<LRESULT> VantrelApp::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_TIMER:
        if (wparam == timer_adapters) {
            refresh_adapters();
            return 0;
        }
        if (wparam == timer_policies) {
            request_policies();
            return 0;
        }
        if (wparam == timer_elevation) {
            offer_elevation();
            return 0;
        }
        return std::nullopt;
    case wm_app_ui_tasks: async_state_->drain(); return 0;
    case wm_app_rebuild: rebuild_content(); return 0;
    case wm_app_command: handle_command(static_cast<std::uint32_t>(wparam)); return 0;
    case wm_app_open_details: open_details(static_cast<std::uint64_t>(wparam)); return 0;
    case wm_app_open_modules:
        process_id_ = static_cast<std::uint32_t>(wparam);
        process_creation_time_ = static_cast<std::uint64_t>(lparam);
        navigate(PageKind::modules);
        return 0;
    default: return std::nullopt;
    }
}

std::wstring VantrelApp::text(std::wstring_view key) const {
    return ui::text(services_.application->make_localization(), key);
}

TextProvider VantrelApp::text_provider() const {
    return [context = services_.application->make_localization()](std::wstring_view key) {
        return ui::text(context, key);
    };
}

bool VantrelApp::on_screen() const {
    const HWND handle = window_.hwnd();
    return handle != nullptr && IsWindowVisible(handle) && !IsIconic(handle);
}

VantrelApp::TablePlace VantrelApp::table_place() const {
    TablePlace place;
    if (table_view_ == nullptr || !table_model_) {
        return place;
    }
    for (const TextRow& row : table_model_->rows()) {
        place.keys.push_back(row.key);
    }
    place.anchor_index = table_view_->body().anchor_index();
    place.anchor_offset = table_view_->body().anchor_offset();
    place.horizontal_offset = table_view_->scroll_bar().offset();
    return place;
}

void VantrelApp::restore_table_place(const TablePlace& place) {
    if (table_view_ == nullptr || !table_model_) {
        return;
    }
    const std::vector<TextRow>& rows = table_model_->rows();
    std::optional<std::size_t> selected;
    if (selected_row_) {
        const auto found =
            std::find_if(rows.begin(), rows.end(), [this](const TextRow& row) { return row.key == *selected_row_; });
        if (found != rows.end()) {
            selected = static_cast<std::size_t>(found - rows.begin());
        }
    }
    // The new table reports the selection back, which keeps `selected_row` and the status bar;
    // a row that is gone leaves nothing selected, so no command acts on a row the user cannot see.
    table_view_->set_selection(selected);
    if (!selected) {
        selected_row_.reset();
    }
    const bool same_rows = std::equal(rows.begin(), rows.end(), place.keys.begin(), place.keys.end(),
                                      [](const TextRow& row, std::uint64_t key) { return row.key == key; });
    if (same_rows && !rows.empty()) {
        table_view_->body().scroll_to_index(place.anchor_index);
        table_view_->body().scroll_by(place.anchor_offset);
        table_view_->set_horizontal_offset(place.horizontal_offset);
    } else if (selected) {
        table_view_->body().scroll_to_index(*selected);
    }
}

void VantrelApp::show_sort_on_header(LazyTable& table) {
    if (!sort_column_ || sort_direction_ == TableSortDirection::none) {
        return;
    }
    const std::vector<win32_ui::modern::TableColumn>& columns = table.columns();
    const bool shown = std::any_of(columns.begin(), columns.end(), [this](const win32_ui::modern::TableColumn& column) {
        return column.id == *sort_column_ && column.sortable;
    });
    if (!shown) {
        // A hidden column cannot show its arrow: the rows go back to the page's own order
        // rather than stay sorted by something the user cannot see.
        sort_column_.reset();
        sort_direction_ = TableSortDirection::none;
        return;
    }
    // Header clicks before the adapter is installed only set the arrow: ascending, then
    // descending. The rows themselves are sorted once, by the refresh that follows.
    table.sort_by_column(*sort_column_);
    if (sort_direction_ == TableSortDirection::descending) {
        table.sort_by_column(*sort_column_);
    }
}

void VantrelApp::rebuild_content() {
    const FocusPlace focus = focus_place();
    menu_popup_.close();
    // The processes tree comes back as the user left it: expanded nodes, sideways scroll and the
    // chosen process.
    std::vector<std::uint64_t> expanded_nodes;
    float tree_offset = 0;
    std::uint64_t current_node = 0;
    if (tree_view_ != nullptr) {
        expanded_nodes = tree_view_->expanded_nodes();
        tree_offset = tree_view_->horizontal_offset();
        current_node = tree_view_->current_node();
    }
    // So does the table: its selection, and its scroll position while it shows the same rows.
    const TablePlace table_place_before = table_place();
    table_view_ = nullptr;
    tree_view_ = nullptr;
    loading_indicator_ = nullptr;
    empty_text_ = nullptr;
    status_labels_ = {};
    storage_label_ = nullptr;
    menu_buttons_ = {};
    time_range_combos_ = {};
    custom_range_row_ = nullptr;
    table_model_.reset();
    tree_model_.reset();
    if (page_ == PageKind::settings) {
        window_.set_content(build_settings());
        update_title();
        restore_focus(focus);
        return;
    }
    const bool range_row = shows_custom_range_row();
    std::vector<GridTrack> rows{GridTrack::fixed(42)};
    if (range_row) {
        rows.push_back(GridTrack::fixed(42));
    }
    rows.push_back(GridTrack::star(1));
    rows.push_back(GridTrack::auto_sized(32));  // the status bar, and the history's notice above it
    auto root = std::make_unique<GridPanel>(std::vector{GridTrack::star(1)}, std::move(rows), 0.0f, 8.0f,
                                            win32_ui::ui::graphics::Thickness{10, 10, 10, 10});
    std::size_t row = 0;
    root->add_child(build_menu_bar(), GridCell{0, row++});
    if (range_row) {
        auto range = build_custom_range_row();
        custom_range_row_ = range.get();
        root->add_child(std::move(range), GridCell{0, row++});
    }
    auto data = std::make_unique<win32_ui::modern::OverlayPanel>();
    if (page_ == PageKind::processes) {
        data->add_child(build_tree());
    } else {
        data->add_child(build_table());
    }
    data->add_child(build_empty_text());
    auto indicator = std::make_unique<win32_ui::modern::LoadingIndicator>(text(L"status.loading"), Size{48, 48});
    loading_indicator_ = indicator.get();
    update_loading_indicator();
    data->add_child(std::move(indicator));
    root->add_child(std::move(data), GridCell{0, row++});
    root->add_child(build_status_bar(), GridCell{0, row});
    window_.set_content(std::move(root));
    refresh_rows();
    restore_table_place(table_place_before);
    if (tree_view_ != nullptr) {
        for (const std::uint64_t node : expanded_nodes) {
            tree_view_->set_expanded(node, true);
        }
        tree_view_->set_horizontal_offset(tree_offset);
        tree_view_->set_current_node(current_node);
    }
    update_status_bar();
    update_title();
    restore_focus(focus);
}

std::unique_ptr<win32_ui::modern::View> VantrelApp::build_status_bar() {
    auto strip = std::make_unique<StackPanel>(Orientation::vertical, 0.0f);
    // The agent's word on its history gets a line of its own: a failure's text or the path of
    // a salvaged file is too long to share the state's line with the metrics.
    auto notice = std::make_unique<SemanticText>(std::wstring(), SemanticKind::plain, TextStyle::body);
    win32_ui::layout::LayoutParams notice_params = notice->layout_params();
    notice_params.fixed_height = 28.0f;
    notice_params.visibility = win32_ui::layout::Visibility::collapsed;
    notice->set_layout_params(notice_params);
    storage_label_ = notice.get();
    strip->add_child(std::move(notice));
    auto bar = std::make_unique<GridPanel>(std::vector{GridTrack::star(1), GridTrack::auto_sized()},
                                           std::vector{GridTrack::fixed(32)}, 24.0f, 0.0f);
    auto state = std::make_unique<win32_ui::modern::Text>(std::wstring(), TextStyle::body, Size{0, 32});
    status_labels_[0] = state.get();
    bar->add_child(std::move(state), GridCell{0, 0});
    const bool chinese = services_.application->locale() == chinese_locale;
    auto metrics = std::make_unique<StackPanel>(Orientation::horizontal, 20.0f);
    metrics->add_child(status_metric(text(L"status.upload"), chinese ? 36.0f : 55.0f, 100, SemanticKind::upload_rate,
                                     status_labels_[1]));
    metrics->add_child(status_metric(text(L"status.download"), chinese ? 36.0f : 75.0f, 100,
                                     SemanticKind::download_rate, status_labels_[2]));
    metrics->add_child(status_metric(text(L"status.app_count"), chinese ? 52.0f : 105.0f, 50, SemanticKind::secondary,
                                     status_labels_[3]));
    metrics->add_child(status_metric(text(L"status.flow_count"), chinese ? 36.0f : 45.0f, 50, SemanticKind::secondary,
                                     status_labels_[4]));
    bar->add_child(std::move(metrics), GridCell{1, 0});
    strip->add_child(std::move(bar));
    return strip;
}

std::unique_ptr<LazyTable> VantrelApp::build_table() {
    const std::size_t index = page_index(page_);
    std::vector<win32_ui::modern::TableColumn> columns =
        without_hidden_columns(page_columns(page_, geoip_available_), column_visibility_[index]);
    table_model_ = std::make_shared<TextTableModel>(columns.size(), services_.icon_cache);
    table_model_->set_text_provider(text_provider());
    const HWND handle = window_.hwnd();
    table_model_->on_activate(
        [handle](std::uint64_t key) { PostMessageW(handle, wm_app_open_details, static_cast<WPARAM>(key), 0); });
    table_model_->on_context_menu([this](std::uint64_t key, std::size_t row, win32_ui::ui::graphics::Point position) {
        show_table_context(key, row, position);
    });
    table_model_->on_sort([this](std::uint64_t column, TableSortDirection direction) {
        sort_column_ = column;
        sort_direction_ = direction;
        refresh_rows();
    });
    auto table = std::make_unique<LazyTable>(520.0f);
    table_view_ = table.get();
    table->set_accessible_name(text(page_title_key(page_)));
    table->scroll_bar().set_accessible_name(text(L"table.horizontal_scroll"));
    table->body().vertical_scroll_bar().set_accessible_name(text(L"table.vertical_scroll"));
    table->set_header_text_style(TextStyle::body);
    table->set_scroll_bar_policy(win32_ui::modern::ScrollBarPolicy::automatic);
    table->set_columns(std::move(columns));
    show_sort_on_header(*table);
    for (const auto& [column, width] : column_widths_[index]) {
        table->set_column_width(column, width);
    }
    table->on_column_resized(
        [this, index](std::uint64_t column, float width) { column_widths_[index][column] = width; });
    table->set_adapter(table_model_);
    table->on_selection_changed([this](std::optional<std::size_t> row, std::optional<const void*> key) {
        selected_row_.reset();
        if (row && key && table_model_) {
            selected_row_ = table_model_->key_of(*row, *key);
        }
        update_status_bar();
    });
    table->on_row_activated([this, handle](std::size_t row, const void* key) {
        if (const auto row_key = table_model_ ? table_model_->key_of(row, key) : std::nullopt) {
            PostMessageW(handle, wm_app_open_details, static_cast<WPARAM>(*row_key), 0);
        }
    });
    return table;
}

std::unique_ptr<win32_ui::modern::View> VantrelApp::build_empty_text() {
    auto empty = std::make_unique<win32_ui::modern::Text>(std::wstring(), TextStyle::body);
    win32_ui::layout::LayoutParams params = empty->layout_params();
    params.horizontal_alignment = win32_ui::layout::Alignment::center;
    params.vertical_alignment = win32_ui::layout::Alignment::start;
    // Below the header (a tree's is as high), where the first rows would be.
    params.margin.top = LazyTable::header_height + 24;
    empty->set_layout_params(params);
    empty_text_ = empty.get();
    return empty;
}

std::wstring VantrelApp::empty_table_text() {
    const bool empty = page_ == PageKind::processes ? tree_model_ && !tree_model_->first_child(0)
                                                    : table_model_ && table_model_->rows().empty();
    if (!empty) {
        return {};
    }
    EmptyPage page;
    page.source = page_traits(page_).source;
    page.link = snapshot_.state;
    std::wstring reason;
    if (queries_) {
        page.loading = queries_->query_running();
        // The agent's own words for an answer without rows, but for its word that the history
        // is not ready yet, which the window says in its own language.
        reason = queries_->history_preparing() ? text(L"reason.history_preparing") : queries_->reason();
        page.reason = reason;
    }
    page.searching = !search_text_.empty();
    switch (page_) {
    case PageKind::applications:
        page.narrowed_in_time = time_range_ != 0 || second_time_range_ != 0;
        page.filtered = activity_filter_ != 0;
        break;
    case PageKind::recent:
    case PageKind::history:
        page.narrowed_in_time = time_range_ != 0;
        page.filtered = status_filter_ != 0;
        break;
    case PageKind::policies: page.filtered = status_filter_ != 0; break;
    default: break;
    }
    return empty_page_text(page, text_provider());
}

void VantrelApp::update_empty_text() {
    if (empty_text_ != nullptr) {
        empty_text_->set_plain_text(empty_table_text());
    }
}

std::unique_ptr<win32_ui::modern::LazyTreeTable> VantrelApp::build_tree() {
    tree_model_ = std::make_shared<ProcessTreeModel>(services_.icon_cache);
    tree_model_->set_text_provider(text_provider());
    const HWND handle = window_.hwnd();
    tree_model_->on_context_menu(
        [this](std::uint64_t node, win32_ui::ui::graphics::Point position) { show_process_context(node, position); });
    tree_model_->on_process_activated([handle](std::uint32_t process_id, std::uint64_t creation_time) {
        PostMessageW(handle, wm_app_open_modules, static_cast<WPARAM>(process_id), static_cast<LPARAM>(creation_time));
    });
    auto tree = std::make_unique<win32_ui::modern::LazyTreeTable>(520.0f);
    tree->set_columns(process_tree_columns(text_provider()));
    tree->set_adapter(tree_model_);
    tree_view_ = tree->tree_view();
    tree_view_->set_accessible_name(text(page_title_key(page_)));
    tree_view_->on_node_activated([model = tree_model_.get()](std::uint64_t node) { model->activate(node); });
    tree_view_->on_current_node_changed([this](std::uint64_t node) { choose_process(node); });
    tree_view_->scroll_bar().set_accessible_name(text(L"table.horizontal_scroll"));
    tree_view_->vertical_scroll_bar().set_accessible_name(text(L"table.vertical_scroll"));
    return tree;
}

void VantrelApp::apply_snapshot(const runtime::MonitorSnapshot& snapshot) {
    const bool history_was_ready = snapshot_.storage_available;
    snapshot_ = snapshot;  // the flow and process lists are shared, not copied
    connecting_ = is_connecting(snapshot_.state);
    follow_storage();
    update_loading_indicator();
    if (on_screen()) {
        if (page_traits(page_).source == RowSource::snapshot) {
            refresh_rows();
        }
        update_status_bar();
    }
    if (is_main_ && callbacks_.broadcast_snapshot) {
        callbacks_.broadcast_snapshot(snapshot_);
    }
    if (page_traits(page_).titled_by_application) {
        update_title();
    }
    offer_elevation();
    if (queries_ && queries_->history_preparing() && snapshot_.storage_available && !history_was_ready) {
        request_current_query();  // the history the agent was preparing is ready now
    }
}

void VantrelApp::follow_storage() {
    if (!is_main_ || !queries_) {
        return;
    }
    const std::chrono::nanoseconds now(services_.steady_now());
    if (const std::optional<std::uint64_t> serial =
            storage_watch_.follow(snapshot_.state, snapshot_.storage_available, snapshot_.connection, now)) {
        queries_->request_storage_status(
            storage_watch_.salvage_shown(), [this, serial = *serial](std::optional<client::StorageStatus> status) {
                storage_watch_.answered(serial, std::move(status), std::chrono::nanoseconds(services_.steady_now()));
                take_storage_notice();
            });
    }
    take_storage_notice();
}

void VantrelApp::take_storage_notice() {
    const StorageNotice notice = storage_watch_.notice(std::chrono::nanoseconds(services_.steady_now()));
    if (notice == storage_notice_) {
        return;
    }
    set_storage_notice(notice);
    if (callbacks_.broadcast_storage) {
        callbacks_.broadcast_storage(storage_notice_);
    }
}

win32_ui::modern::Widget* VantrelApp::storage_label() const noexcept {
    return storage_label_;
}

void VantrelApp::show_storage_notice() {
    if (storage_label_ == nullptr) {
        return;
    }
    std::wstring text = storage_notice_text(storage_notice_, text_provider());
    const bool failing = storage_notice_.kind == StorageNotice::Kind::failing ||
                         storage_notice_.kind == StorageNotice::Kind::unavailable;
    win32_ui::layout::LayoutParams params = storage_label_->layout_params();
    const auto visibility =
        text.empty() ? win32_ui::layout::Visibility::collapsed : win32_ui::layout::Visibility::visible;
    if (params.visibility != visibility) {
        params.visibility = visibility;
        storage_label_->set_layout_params(params);
    }
    storage_label_->set_kind_and_text(failing ? SemanticKind::failed : SemanticKind::pending, std::move(text));
}

void VantrelApp::set_storage_notice(const StorageNotice& notice) {
    if (&notice != &storage_notice_) {
        storage_notice_ = notice;
    }
    if (on_screen()) {
        update_status_bar();
    }
}

ApplicationTargets VantrelApp::application_targets() const {
    ApplicationTargets targets;
    targets.application_key = application_key_;
    for (const client::ApplicationSummary& summary : snapshot_.applications) {
        if (summary.key == application_key_) {
            targets.image_path = summary.image_path;
            break;
        }
    }
    if (geoip_available_) {
        targets.describe_address = [geoip = services_.ip_intelligence,
                                    locale = services_.application->locale()](const std::string& address) {
            return geoip->describe(address, locale).display_text();
        };
    }
    return targets;
}

std::vector<TextRow> VantrelApp::build_page_rows() {
    std::vector<TextRow> rows;
    const RowContext context{text_provider(), policies_};
    const std::string query = to_utf8(search_text_);
    switch (page_) {
    case PageKind::applications: {
        const ApplicationFilter filter{time_range_, second_time_range_, activity_filter_, custom_range_,
                                       first_seen_range_};
        const std::uint64_t now = current_filetime();  // the cut-offs move with the clock
        application_rows_ = select_applications(
            snapshot_.applications, query,
            [&filter, now](const client::ApplicationSummary& summary) { return filter.keeps(summary, now); },
            sort_column_, static_cast<int>(sort_direction_), context, std::move(application_rows_));
        append_application_rows(rows, application_rows_, context);
        break;
    }
    case PageKind::adapters: append_adapter_rows(rows, adapters_, search_text_, context); break;
    case PageKind::details:
        target_rows_ = target_row_builder_.build(snapshot_.flows, application_key_, services_.steady_now());
        append_target_rows(rows, target_rows_, query, application_targets(), context);
        break;
    case PageKind::target: {
        const std::int64_t now = services_.steady_now();
        target_rows_ = target_row_builder_.build(snapshot_.flows, application_key_, now);
        flow_rows_ = flow_row_builder_.build(snapshot_.flows, application_key_, target_key_, now);
        append_flow_rows(rows, flow_rows_, target_rows_, target_key_, query, application_targets(), context);
        break;
    }
    case PageKind::recent:
        if (queries_) {
            append_recent_activity_rows(rows, queries_->recent().items, search_text_, context);
        }
        break;
    case PageKind::policies:
        append_policy_rows(rows, status_filter_, search_text_, snapshot_.applications, context);
        break;
    case PageKind::history:
        if (queries_) {
            // The request asks for any traffic; the status selection filters the loaded rows.
            std::vector<client::HistoryFlowRecord> kept;
            std::copy_if(
                queries_->history().items.begin(), queries_->history().items.end(), std::back_inserter(kept),
                [this](const client::HistoryFlowRecord& flow) { return passes_history_status(flow, status_filter_); });
            append_history_rows(rows, kept, search_text_, context);
        }
        break;
    case PageKind::modules:
        if (queries_) {
            append_module_rows(rows, queries_->modules(), search_text_, context);
        }
        break;
    default: break;
    }
    return rows;
}

std::vector<client::ProcessTreeRow> VantrelApp::shown_processes(std::vector<client::ProcessTreeRow> recycled) const {
    static const std::vector<client::ProcessDescriptorRecord> no_processes;
    static const std::vector<client::FlowRecord> no_flows;
    std::optional<std::string_view> application;
    if (!application_key_.empty()) {
        application = application_key_;
    }
    return shown_process_rows(client::build_process_rows(snapshot_.processes ? *snapshot_.processes : no_processes,
                                                         snapshot_.flows ? *snapshot_.flows : no_flows,
                                                         snapshot_.applications, application, std::move(recycled)),
                              search_text_, text_provider());
}

void VantrelApp::refresh_process_tree() {
    if (tree_view_ == nullptr || !tree_model_) {
        return;
    }
    const TreeChangeSet changes = tree_model_->update(shown_processes(tree_model_->take_spare_rows()), policies_);
    // Windows > Process modules opens the chosen process only while the tree shows it, and
    // again once it comes back (a search cleared, a process listed again).
    if (const std::uint64_t chosen = tree_view_->current_node(); tree_model_->contains(chosen)) {
        choose_process(chosen);
    } else {
        process_id_ = 0;
        process_creation_time_ = 0;
    }
    update_empty_text();
    if (changes.structure_changed) {
        tree_view_->notify_data_changed(true);
        return;
    }
    for (const std::uint64_t node : changes.changed_nodes) {
        tree_view_->notify_node_changed(node);
    }
}

void VantrelApp::refresh_rows() {
    if (page_ == PageKind::processes) {
        refresh_process_tree();
        return;
    }
    if (table_view_ == nullptr || !table_model_) {
        return;
    }
    std::vector<TextRow> rows = build_page_rows();
    if (page_ != PageKind::applications && sort_column_ && *sort_column_ != 0 &&
        sort_direction_ != TableSortDirection::none) {
        sort_text_rows(rows, static_cast<std::size_t>(*sort_column_ - 1),
                       sort_direction_ == TableSortDirection::descending);
    }
    drop_hidden_columns(rows, column_visibility_[page_index(page_)]);
    const RowChangeSet changes = table_model_->set_rows(std::move(rows));
    update_empty_text();
    if (changes.structure_changed) {
        table_view_->notify_data_changed(true, changes.keys);
        return;
    }
    for (const RowChangeSet::Run& run : changes.changed_runs) {
        table_view_->notify_rows_changed(run.first, run.count);
    }
}

void VantrelApp::update_status_bar() {
    if (status_labels_[0] == nullptr) {
        return;
    }
    std::wstring state = text(state_key(snapshot_.state));
    // The session says why it is not monitoring (or what collection lacks): the reason goes
    // beside the state, in the words the agent or the system gave.
    if (shows_session_message(snapshot_.state) && !snapshot_.message.empty()) {
        state += state_message_separator + to_utf16(snapshot_.message);
    }
    status_labels_[0]->set_plain_text(state);
    show_storage_notice();
    const bool measured = carries_measurements(snapshot_.state);
    status_labels_[1]->set_plain_text(measured ? format_rate(snapshot_.upload_rate) : not_measured);
    status_labels_[2]->set_plain_text(measured ? format_rate(snapshot_.download_rate) : not_measured);
    status_labels_[3]->set_plain_text(measured ? std::to_wstring(snapshot_.application_count) : not_measured);
    status_labels_[4]->set_plain_text(measured ? std::to_wstring(snapshot_.flow_count) : not_measured);
}

std::wstring VantrelApp::selected_application_name() const {
    // The opener's row named the application: that name holds until the live list names it,
    // and again should the list no longer have it (History and Recent activity open
    // applications that have gone quiet).
    return application_name_for_key(application_key_, page_application(), application_name_,
                                    RowContext{text_provider(), {}});
}

void VantrelApp::update_title() {
    if (window_.hwnd() == nullptr) {
        return;
    }
    std::wstring title;
    if (is_main_) {
        title = text(L"app.title") + main_title_suffix;
    } else {
        title = text(page_title_key(page_));
        if (page_traits(page_).titled_by_application && !application_key_.empty()) {
            title += title_separator + selected_application_name();
        }
        if (page_ == PageKind::processes && !application_key_.empty()) {
            title += title_separator +
                     (application_name_.empty() ? selected_application_name() : to_utf16(application_name_));
        }
        if (page_ == PageKind::target && !target_name_.empty()) {
            title += title_separator + to_utf16(target_name_);
        }
        if (page_ == PageKind::modules && process_id_ != 0) {
            title += title_separator + std::wstring(L"PID ") + std::to_wstring(process_id_);
        }
        title += page_title_suffix;
    }
    if (title != title_) {
        SetWindowTextW(window_.hwnd(), title.c_str());
        title_ = std::move(title);
    }
}

void VantrelApp::navigate(PageKind page) {
    if (page == page_) {
        window_.show(SW_RESTORE);
        window_.activate();
        refresh_all();
        return;
    }
    if (!callbacks_.open_page) {
        return;
    }
    PageRequest next;
    next.page = page;
    next.application_key = page == PageKind::processes ? std::string() : application_key_;
    next.target_key = target_key_;
    next.target_name = target_name_;
    next.target = target_;
    next.process_id = process_id_;
    next.process_creation_time = process_creation_time_;
    next.application_name = application_name_;
    next.opener = window_.hwnd();
    callbacks_.open_page(std::move(next));
}

void VantrelApp::open_application_details(const std::string& application_key, std::string application_name) {
    application_key_ = application_key;
    application_name_ = std::move(application_name);
    target_key_.clear();
    target_name_.clear();
    target_.reset();
    navigate(PageKind::details);
}

void VantrelApp::open_details(std::uint64_t row_key) {
    if (page_ == PageKind::applications) {
        for (const client::ApplicationSummary& summary : application_rows_) {
            if (row_key_hash(summary.key) == row_key) {
                open_application_details(summary.key,
                                         to_utf8(application_display_name(summary, RowContext{text_provider(), {}})));
                return;
            }
        }
    } else if (page_ == PageKind::recent && queries_) {
        // The recent page keys its rows by the item's own id, not by a hash.
        for (const client::RecentActivityRecord& item : queries_->recent().items) {
            if (static_cast<std::uint64_t>(item.id) == row_key) {
                open_application_details(item.applicationKey, item.displayName);
                return;
            }
        }
    } else if (page_ == PageKind::details) {
        for (const TargetRow& row : target_rows_) {
            if (row_key_hash(row.key) == row_key) {
                target_key_ = row.key;
                target_name_ = row.domain;
                target_ = client::EndpointRecord{row.family, row.address_hex, row.scope_id, 0, {}};
                navigate(PageKind::target);
                return;
            }
        }
    }
}

void VantrelApp::refresh_adapters() {
    std::vector<client::NetworkInterfaceInfo> interfaces =
        services_.enumerate_interfaces ? services_.enumerate_interfaces() : std::vector<client::NetworkInterfaceInfo>{};
    adapters_ = adapter_rates_.update(std::move(interfaces), services_.steady_now());
    if (page_ == PageKind::adapters) {
        refresh_rows();
    }
}

void VantrelApp::set_policies(const std::vector<client::NetworkPolicyRecord>& list) {
    if (&list != &policies_) {
        policies_ = list;
    }
    if (page_ != PageKind::settings && on_screen()) {
        refresh_rows();
    }
}

}  // namespace vantrel::ui
