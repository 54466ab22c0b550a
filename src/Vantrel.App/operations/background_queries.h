// The queries a page window sends the agent off the UI thread: history and recent-activity
// pages with their load-more cursor, the modules of one process, the policy list and the
// storage status, each on a thread of its own, with results that are no longer current
// dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Vantrel.App/operations/agent_client.h"
#include "Vantrel.App/operations/detached_job.h"
#include "Vantrel.App/operations/ui_handoff.h"

namespace vantrel::ui {

inline constexpr std::int64_t newest_before_id = 9223372036854775807;  // the cursor of a first page

// The time range of pages 2 and 7 as the window holds it: 0 all, 1 15 minutes, 2 hour, 3 day,
// 4 week, 5 month, 6 custom (with its applied bounds).
struct TimeSelection {
    int time_range = 0;
    bool range_set = false;
    std::uint64_t range_from = 0;  // UTC 100 ns
    std::uint64_t range_to = 0;
};

struct QueryBounds {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// An applied custom range as it stands; otherwise from the range's cut-off (at least 1) to one
// second after `now`.
QueryBounds query_bounds(const TimeSelection& selection, std::uint64_t now) noexcept;

// The agent's status filter for a status selection: 1 active, 2 ended, 0 for anything else.
std::uint8_t status_value(int status_filter) noexcept;

// One paged list: the items so far and the cursor of the next page.
template <typename Item>
struct PagedItems {
    std::vector<Item> items;
    bool has_more = false;
    std::uint64_t next_before_utc = 0;
    std::int64_t next_before_id = 0;
};

enum class PageQuery { recent, history, modules };

// What the window does for its queries; all run on the UI thread.
struct PageQueryHooks {
    std::function<bool(PageQuery query)> showing;  // the window still shows that query's page
    std::function<bool()> showing_policies;        // the window shows the policies page
    std::function<void()> refresh_rows;
    std::function<void()> busy_changed;  // `query_running` went off: the loading indicator rule
    std::function<void(const std::wstring& error)> show_error;
    // A new policy list: the window takes it and hands it to the other windows.
    std::function<void(std::vector<client::NetworkPolicyRecord> policies)> policies_arrived;
    // After every policy reply: the blocked marks of the rows may have changed.
    std::function<void()> policies_settled;
    std::function<std::uint64_t()> now;  // system time, UTC 100 ns
};

// The query state of one page window. UI thread only. The window destroys it only after its
// hand-off stopped delivering, because the completions posted there refer to it.
//
// The status selection of the history page is not sent: the agent reads that field as a
// foreground filter, a different question, so the history request always asks for any
// traffic (0) and the window filters the rows by status itself.
class PageQueries {
public:
    static constexpr std::uint64_t page_size = 200;

    PageQueries(std::shared_ptr<const AgentClient> agent, std::shared_ptr<UiHandoff> handoff, PageQueryHooks hooks,
                ThreadStarter start_thread = detached_thread_starter());

    // Nothing without an application key. A first page empties the list at once.
    void query_history(const std::string& application_key, const std::optional<client::EndpointRecord>& target,
                       const TimeSelection& selection, bool load_more);
    void query_recent(const TimeSelection& selection, int status_filter, bool load_more);
    void query_modules(std::uint32_t process_id, std::uint64_t creation_time);
    // At most one list request at a time; any number asked for meanwhile make one more.
    void request_policies(bool list_empty);
    // The agent's word on its history database, telling it of the salvage the desktop has shown
    // (0: none); `done` runs on the UI thread with it, or with none when the request failed.
    // The caller keeps to one request at a time.
    void request_storage_status(std::uint64_t salvage_shown_utc_100ns,
                                std::function<void(std::optional<client::StorageStatus>)> done);

    const PagedItems<client::HistoryFlowRecord>& history() const noexcept { return history_; }
    const PagedItems<client::RecentActivityRecord>& recent() const noexcept { return recent_; }
    const std::vector<client::ProcessModuleRecord>& modules() const noexcept { return modules_; }
    bool query_running() const noexcept { return query_running_; }
    // Why the page's last answer holds nothing: the agent's reason for a module list it could
    // not read, or the error text of a failed first page or policy list (on the policies
    // page); empty after an answer with data and while a first page is on its way.
    const std::wstring& reason() const noexcept { return reason_; }
    // The reason is the agent's word that it is still preparing its history: asking again
    // once it is ready fills the page.
    bool history_preparing() const noexcept { return history_preparing_; }
    bool policies_in_flight() const noexcept { return policies_in_flight_; }

private:
    template <typename Item, typename Page>
    void apply_page(PageQuery query, PagedItems<Item>& list, std::vector<Item> Page::*items, std::uint64_t serial,
                    bool load_more, JobOutcome<Page> outcome);
    void clear_reason();
    void end_first_page();
    void apply_policies(bool show_loading, JobOutcome<client::NetworkPolicySnapshot> outcome);

    std::shared_ptr<const AgentClient> agent_;
    std::shared_ptr<UiHandoff> handoff_;
    PageQueryHooks hooks_;
    ThreadStarter start_thread_;

    std::uint64_t query_serial_ = 0;  // of the newest page query; only its result is applied
    bool query_running_ = false;      // a first page (or the first list of the policies page) is on its way
    std::wstring reason_;
    bool history_preparing_ = false;
    PagedItems<client::HistoryFlowRecord> history_;
    PagedItems<client::RecentActivityRecord> recent_;
    std::vector<client::ProcessModuleRecord> modules_;
    bool policies_in_flight_ = false;
    bool policies_again_ = false;
};

}  // namespace vantrel::ui
