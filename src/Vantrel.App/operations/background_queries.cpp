// Page queries on threads of their own, their serial numbers, load-more cursors and the
// collapsing of policy-list requests.
#include "Vantrel.App/operations/background_queries.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>

#include "Vantrel.App/display_format.h"

namespace vantrel::ui {

ThreadStarter detached_thread_starter() {
    return [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

QueryBounds query_bounds(const TimeSelection& selection, std::uint64_t now) noexcept {
    if (selection.time_range == static_cast<int>(TimeRange::custom) && selection.range_set) {
        return {selection.range_from, selection.range_to};
    }
    const std::uint64_t cutoff = range_cutoff(static_cast<TimeRange>(selection.time_range), now);
    return {std::max<std::uint64_t>(cutoff, 1), now + units_per_second};
}

std::uint8_t status_value(int status_filter) noexcept {
    return status_filter == 1 || status_filter == 2 ? static_cast<std::uint8_t>(status_filter) : 0;
}

PageQueries::PageQueries(std::shared_ptr<const AgentClient> agent, std::shared_ptr<UiHandoff> handoff,
                         PageQueryHooks hooks, ThreadStarter start_thread)
    : agent_(std::move(agent)),
      handoff_(std::move(handoff)),
      hooks_(std::move(hooks)),
      start_thread_(std::move(start_thread)) {}

void PageQueries::clear_reason() {
    reason_.clear();
    history_preparing_ = false;
}

void PageQueries::end_first_page() {
    query_running_ = false;
    hooks_.busy_changed();
}

template <typename Item, typename Page>
void PageQueries::apply_page(PageQuery query, PagedItems<Item>& list, std::vector<Item> Page::*items,
                             std::uint64_t serial, bool load_more, JobOutcome<Page> outcome) {
    if (serial != query_serial_ || !hooks_.showing(query)) {
        return;
    }
    if (!load_more) {
        end_first_page();
    }
    if (!outcome.result) {
        // Not a failure to report: the page says so, and fills once the history is ready.
        const bool preparing = outcome.agent_code == client::history_preparing_code;
        if (!load_more) {
            reason_ = outcome.error;
            history_preparing_ = preparing;
            hooks_.refresh_rows();  // the empty page says why
        }
        if (!outcome.error.empty() && !preparing) {
            hooks_.show_error(outcome.error);
        }
        return;
    }
    Page& page = *outcome.result;
    if (!load_more) {
        list.items.clear();
    }
    std::move((page.*items).begin(), (page.*items).end(), std::back_inserter(list.items));
    list.has_more = page.hasNextPage;
    list.next_before_utc = page.nextBeforeUtc100ns;
    list.next_before_id = page.nextBeforeId;
    hooks_.refresh_rows();
}

void PageQueries::query_history(const std::string& application_key, const std::optional<client::EndpointRecord>& target,
                                const TimeSelection& selection, bool load_more) {
    if (application_key.empty()) {
        return;
    }
    const std::uint64_t serial = ++query_serial_;
    if (!load_more) {
        query_running_ = true;
        history_ = {};
        clear_reason();
        hooks_.refresh_rows();
    }
    const QueryBounds bounds = query_bounds(selection, hooks_.now());
    AgentClient::HistoryRequest request{application_key,
                                        load_more ? history_.next_before_utc : bounds.to,
                                        load_more ? history_.next_before_id : newest_before_id,
                                        bounds.from,
                                        bounds.to,
                                        0,
                                        target};
    run_detached_job<client::HistoryPage>(
        start_thread_, handoff_, L"History query failed",
        [agent = agent_, request = std::move(request)] {
            return agent->history(request, page_size, client::history_timeout_ms);
        },
        [this, serial, load_more](JobOutcome<client::HistoryPage> outcome) {
            apply_page(PageQuery::history, history_, &client::HistoryPage::flows, serial, load_more,
                       std::move(outcome));
        });
}

void PageQueries::query_recent(const TimeSelection& selection, int status_filter, bool load_more) {
    const std::uint64_t serial = ++query_serial_;
    if (!load_more) {
        query_running_ = true;
        recent_ = {};
        clear_reason();
        hooks_.refresh_rows();
    }
    const QueryBounds bounds = query_bounds(selection, hooks_.now());
    const AgentClient::RecentRequest request{load_more ? recent_.next_before_utc : bounds.to,
                                             load_more ? recent_.next_before_id : newest_before_id, bounds.from,
                                             bounds.to, status_value(status_filter)};
    run_detached_job<client::RecentActivityPage>(
        start_thread_, handoff_, L"Recent activity query failed",
        [agent = agent_, request] {
            return agent->recent_activity(request, page_size, client::recent_activity_timeout_ms);
        },
        [this, serial, load_more](JobOutcome<client::RecentActivityPage> outcome) {
            apply_page(PageQuery::recent, recent_, &client::RecentActivityPage::items, serial, load_more,
                       std::move(outcome));
        });
}

void PageQueries::query_modules(std::uint32_t process_id, std::uint64_t creation_time) {
    const std::uint64_t serial = ++query_serial_;
    query_running_ = true;
    modules_.clear();
    clear_reason();
    hooks_.refresh_rows();
    run_detached_job<client::ProcessModuleSnapshot>(
        start_thread_, handoff_, L"Process module query failed",
        [agent = agent_, process_id, creation_time] {
            return agent->process_modules(process_id, creation_time, client::process_modules_timeout_ms);
        },
        [this, serial](JobOutcome<client::ProcessModuleSnapshot> outcome) {
            if (serial != query_serial_ || !hooks_.showing(PageQuery::modules)) {
                return;
            }
            end_first_page();
            if (outcome.result) {
                modules_ = std::move(outcome.result->modules);
                // An exited process, or one whose modules cannot be read, comes back with the
                // agent's reason instead of modules: the page shows it.
                const client::ProcessModuleSnapshot& answer = *outcome.result;
                reason_ = to_utf16(answer.errorMessage.empty() ? answer.errorCode : answer.errorMessage);
            } else {
                reason_ = outcome.error;
                if (!outcome.error.empty()) {
                    hooks_.show_error(outcome.error);
                }
            }
            hooks_.refresh_rows();
        });
}

void PageQueries::request_policies(bool list_empty) {
    if (!handoff_->alive()) {
        return;
    }
    if (policies_in_flight_) {
        policies_again_ = true;
        return;
    }
    policies_in_flight_ = true;
    policies_again_ = false;
    const bool show_loading = list_empty && hooks_.showing_policies();
    if (show_loading) {
        query_running_ = true;
    }
    run_detached_job<client::NetworkPolicySnapshot>(
        start_thread_, handoff_, L"Network policy query failed",
        [agent = agent_] { return agent->list_policies(client::policy_list_timeout_ms); },
        [this, show_loading](JobOutcome<client::NetworkPolicySnapshot> outcome) {
            apply_policies(show_loading, std::move(outcome));
        });
}

void PageQueries::apply_policies(bool show_loading, JobOutcome<client::NetworkPolicySnapshot> outcome) {
    policies_in_flight_ = false;
    if (show_loading) {
        end_first_page();
    }
    if (outcome.result) {
        if (hooks_.showing_policies()) {
            clear_reason();
        }
        hooks_.policies_arrived(std::move(outcome.result->policies));
    } else if (hooks_.showing_policies()) {
        reason_ = outcome.error;
        if (!outcome.error.empty()) {
            hooks_.show_error(outcome.error);
        }
    }
    hooks_.policies_settled();
    if (policies_again_) {
        request_policies(false);
    }
}

void PageQueries::request_storage_status(std::uint64_t salvage_shown_utc_100ns,
                                         std::function<void(std::optional<client::StorageStatus>)> done) {
    run_detached_job<client::StorageStatus>(
        start_thread_, handoff_, L"Storage status query failed",
        [agent = agent_, salvage_shown_utc_100ns] {
            return agent->storage_status(client::storage_status_timeout_ms, salvage_shown_utc_100ns);
        },
        [done = std::move(done)](JobOutcome<client::StorageStatus> outcome) {
            if (!outcome.result && outcome.agent_code == client::history_preparing_code) {
                // An agent that refuses the request itself while it prepares says as much.
                client::StorageStatus preparing;
                preparing.errorCode = client::history_preparing_code;
                outcome.result = std::move(preparing);
            }
            done(std::move(outcome.result));
        });
}

}  // namespace vantrel::ui
