// The operations of a page window that leave it: the page queries and the policy list through
// the agent, blocking, restoring and retrying network policies, the table export, the shell
// actions on an application's or a process's path, and the offer of an elevated agent.
#include "Vantrel.App/window/vantrel_app.h"

#include <algorithm>
#include <chrono>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/operations/network_policy_actions.h"
#include "Vantrel.App/operations/table_export.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/page_columns.h"
#include "base/own_executable.h"
#include "client/process_rows.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::LocalizedText;

constexpr UINT question_flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;  // No is the default
constexpr UINT elevation_recheck_ms = 250;

std::uint64_t system_time_now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace

void VantrelApp::run_operation(const Command& command) {
    const client::ApplicationSummary* application = selected_application();
    switch (command.action) {
    case CommandAction::export_table: export_table(); break;
    case CommandAction::open:
        // Only the image path starts a program; an icon path may name some other file.
        if (application != nullptr && !application->image_path.empty() && services_.shell_actions != nullptr) {
            services_.shell_actions->launch(window_.hwnd(), to_utf16(application->image_path));
        }
        break;
    case CommandAction::location:
        if (application != nullptr && !application_path(*application).empty() && services_.shell_actions != nullptr) {
            services_.shell_actions->show_in_folder(to_utf16(application_path(*application)));
        }
        break;
    case CommandAction::copy_path:
        if (application != nullptr && !application_path(*application).empty()) {
            copy_to_clipboard(window_.hwnd(), to_utf16(application_path(*application)));
        }
        break;
    case CommandAction::block: toggle_app_policy(); break;
    case CommandAction::block_target: toggle_target_policy(); break;
    case CommandAction::restore: confirm_restore_rule(); break;
    case CommandAction::retry: retry_policy(); break;
    case CommandAction::load_more:
        if (queries_ && page_ == PageKind::recent && queries_->recent().has_more) {
            queries_->query_recent(time_selection(), status_filter_, true);
        } else if (queries_ && page_ == PageKind::history && queries_->history().has_more) {
            queries_->query_history(application_key_, target_, time_selection(), true);
        }
        break;
    default: break;
    }
}

PageQueryHooks VantrelApp::query_hooks() {
    PageQueryHooks hooks;
    hooks.showing = [this](PageQuery query) { return page_traits(page_).query == query; };
    hooks.showing_policies = [this] { return page_traits(page_).source == RowSource::policies; };
    hooks.refresh_rows = [this] { refresh_rows(); };
    hooks.busy_changed = [this] { update_loading_indicator(); };
    hooks.show_error = [this](const std::wstring& error) { show_error_text(error); };
    hooks.policies_arrived = [this](std::vector<client::NetworkPolicyRecord> list) {
        policies_ = std::move(list);
        if (callbacks_.broadcast_policies) {
            callbacks_.broadcast_policies(policies_, this);
        }
    };
    // The blocked marks of every page follow the list.
    hooks.policies_settled = [this] { set_policies(policies_); };
    hooks.now = system_time_now;
    return hooks;
}

TimeSelection VantrelApp::time_selection() const {
    TimeSelection selection;
    selection.time_range = time_range_;
    if (custom_range_) {
        selection.range_set = true;
        selection.range_from = custom_range_->from;
        selection.range_to = custom_range_->to;
    }
    return selection;
}

void VantrelApp::request_current_query() {
    if (!queries_) {
        return;
    }
    const std::optional<PageQuery> query = page_traits(page_).query;
    if (!query) {
        return;
    }
    switch (*query) {
    case PageQuery::recent: queries_->query_recent(time_selection(), status_filter_, false); break;
    case PageQuery::history: queries_->query_history(application_key_, target_, time_selection(), false); break;
    case PageQuery::modules: queries_->query_modules(process_id_, process_creation_time_); break;
    }
    update_loading_indicator();
}

void VantrelApp::request_policies() {
    if (queries_) {
        queries_->request_policies(policies_.empty());
        update_loading_indicator();
    }
}

bool VantrelApp::page_has_more_results() const {
    const PageTraits& page = page_traits(page_);
    if (!queries_ || !page.loads_more) {
        return false;
    }
    return page.query == PageQuery::recent ? queries_->recent().has_more : queries_->history().has_more;
}

void VantrelApp::update_loading_indicator() {
    if (loading_indicator_ != nullptr) {
        const bool querying = queries_ && queries_->query_running();
        loading_indicator_->set_running(connecting_ || querying || operation_running_ || restore_running_);
    }
    update_empty_text();  // what the table says follows what the indicator waits for
}

bool VantrelApp::confirm(std::wstring_view key, const std::wstring& subject) {
    const LocalizedText question =
        LocalizedText::joined({LocalizedText::key(std::wstring(key)), LocalizedText::literal(L"\n\n" + subject)});
    return show_message(question, LocalizedText::key(L"app.title"), question_flags) == IDYES;
}

void VantrelApp::show_error_text(const std::wstring& message) {
    show_message(LocalizedText::literal(message), LocalizedText::key(L"app.title"), MB_ICONERROR);
}

void VantrelApp::toggle_app_policy() {
    const client::ApplicationSummary* application = selected_application();
    if (application == nullptr) {
        return;
    }
    const std::optional<PolicyToggle> plan = plan_application_block(*application, policies_);
    const std::wstring name = application_display_name(*application, RowContext{text_provider(), policies_});
    carry_out_toggle(plan, {L"message.restore_confirm", L"message.block_confirm"}, name);
}

void VantrelApp::toggle_target_policy() {
    const client::ApplicationSummary* application = selected_application();
    const auto target = std::find_if(target_rows_.begin(), target_rows_.end(),
                                     [this](const TargetRow& candidate) { return candidate.key == target_key_; });
    // An application blocked as a whole has every target blocked already: a target rule would
    // add nothing, and restoring one would not restore the target.
    if (application == nullptr || target == target_rows_.end() ||
        match_policy(application->key, application->image_path, policies_) == NetworkBlockState::blocked) {
        return;
    }
    const std::optional<PolicyToggle> plan = plan_target_block(*application, *target, policies_);
    const std::wstring subject = application_display_name(*application, RowContext{text_provider(), policies_}) +
                                 L" \u00B7 " + to_utf16(target->address_text);
    carry_out_toggle(plan, {L"message.restore_target", L"message.block_target"}, subject);
}

void VantrelApp::carry_out_toggle(const std::optional<PolicyToggle>& plan, const ToggleQuestions& questions,
                                  const std::wstring& subject) {
    if (!plan) {
        show_error(L"message.no_identity");  // nothing is sent
        return;
    }
    if (!confirm(plan->restore ? questions.restore : questions.block, subject)) {
        return;
    }
    if (plan->restore) {
        restore_network_policy(plan->definition.policyId);
    } else {
        run_serial_action(SerialActionKind::policy_operation,
                          enable_policy_operation(services_.agent, plan->definition));
    }
}

void VantrelApp::confirm_restore_rule() {
    const client::NetworkPolicyRecord* policy = selected_policy();
    if (policy == nullptr || !policy->enabled) {
        return;
    }
    const std::string policy_id = policy->policyId;  // the list may be replaced while the box is open
    if (confirm(L"message.restore_rule", to_utf16(policy->displayName))) {
        restore_network_policy(policy_id);
    }
}

void VantrelApp::retry_policy() {
    const client::NetworkPolicyRecord* policy = selected_policy();
    if (policy != nullptr && policy->enforcementState == 4) {
        run_serial_action(SerialActionKind::policy_operation,
                          retry_policy_operation(services_.agent, policy->policyId));
    }
}

void VantrelApp::restore_network_policy(const std::string& policy_id) {
    if (restore_running_ || !services_.agent) {
        return;
    }
    restore_running_ = true;
    update_loading_indicator();
    start_policy_restore(detached_thread_starter(), async_state_, services_.agent, policy_id,
                         text(L"message.restore_failed"), [this](const std::wstring& error) {
                             restore_running_ = false;
                             update_loading_indicator();
                             request_policies();
                             if (!error.empty()) {
                                 show_error_text(error);
                             }
                         });
}

void VantrelApp::run_serial_action(SerialActionKind kind, SerialOperation operation) {
    if (services_.serial_actions == nullptr) {
        return;
    }
    const bool accepted = services_.serial_actions->start(
        async_state_, kind, std::move(operation),
        [this](SerialActionKind done, const std::wstring& error) { finish_serial_action(done, error); });
    if (!accepted) {
        show_error(L"message.operation_running");
        return;
    }
    operation_running_ = true;
    update_loading_indicator();
}

void VantrelApp::finish_serial_action(SerialActionKind kind, const std::wstring& error) {
    operation_running_ = false;
    update_loading_indicator();
    if (kind != SerialActionKind::table_export) {
        request_policies();  // successful or not, the rows' marks follow the agent's list
    }
    if (!error.empty()) {
        show_error_text(error);
    }
}

std::vector<std::wstring> VantrelApp::export_titles() const {
    std::vector<std::wstring> titles;
    if (page_ == PageKind::processes) {
        for (const wchar_t* key :
             {L"column.process", L"column.pid", L"column.user", L"column.downloaded", L"column.uploaded"}) {
            titles.push_back(text(key));
        }
        return titles;
    }
    const std::size_t index = static_cast<std::size_t>(page_);
    for (const win32_ui::modern::TableColumn& column :
         without_hidden_columns(page_columns(page_, geoip_available_), column_visibility_[index])) {
        titles.push_back(services_.application->localize(column.title));
    }
    return titles;
}

void VantrelApp::export_table() {
    std::vector<TextRow> rows;
    if (page_ == PageKind::processes) {
        rows = process_export_rows(shown_processes());  // as the tree shows them
    } else if (table_model_) {
        rows = table_model_->rows();
    }
    if (rows.empty()) {
        return;
    }
    const std::optional<std::wstring> path = choose_export_path(window_.hwnd());
    if (!path) {
        return;
    }
    run_serial_action(SerialActionKind::table_export, export_operation(*path, build_export_text(export_titles(), rows),
                                                                       text(L"message.export_failed")));
}

void VantrelApp::run_process_operation(std::uint32_t id, const std::wstring& image_path) {
    if (id == cmd_copy_process_path) {
        copy_to_clipboard(window_.hwnd(), image_path);
    } else if (id == cmd_process_location && !image_path.empty() && services_.shell_actions != nullptr) {
        services_.shell_actions->show_in_folder(image_path);
    }
}

void VantrelApp::offer_elevation() {
    if (!is_main_ || elevation_offer_ == nullptr) {
        return;
    }
    const bool due = elevation_offer_->follow(snapshot_.state, snapshot_.offer_elevated_start,
                                              std::chrono::nanoseconds(services_.steady_now()));
    // While the question is awaited the window looks again on its own: snapshots may pause
    // for seconds while the session waits for the service.
    if (elevation_offer_->pending() && !due) {
        SetTimer(window_.hwnd(), timer_elevation, elevation_recheck_ms, nullptr);
    } else {
        KillTimer(window_.hwnd(), timer_elevation);
    }
    if (due) {
        request_agent_elevation();
    }
}

void VantrelApp::request_agent_elevation() {
    std::wstring program;
    try {
        program = module_file_path();
    } catch (const std::exception&) {
        // An unknown own path is reported as a failed start by the offer.
    }
    elevation_offer_->offer(window_.hwnd(), program);
}

int VantrelApp::ask_elevation(std::wstring_view key, UINT flags) {
    const LocalizedText question = LocalizedText::key(std::wstring(key));
    const LocalizedText caption = LocalizedText::key(L"app.title");
    if (services_.message_box) {
        return show_message(question, caption, flags);
    }
    win32_ui::scaffold::Dialog box(*services_.application);
    elevation_question_ = &box;
    const struct Forget {
        win32_ui::scaffold::Dialog*& question;
        ~Forget() { question = nullptr; }
    } forget{elevation_question_};
    return win32_ui::scaffold::message_box(box, window_.hwnd(), question, caption, flags);
}

}  // namespace vantrel::ui
