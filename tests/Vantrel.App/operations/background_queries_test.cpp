// Page queries: paging, stale results, the filters sent, and the collapsing of policy requests.
#include "Vantrel.App/operations/background_queries.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/operations/operation_fakes.h"
#include "Vantrel.App/page_rows.h"
#include "Vantrel.App/view_filters.h"

namespace vantrel::ui {
namespace {

constexpr std::uint64_t now_utc = 133'000'000'000'000'000;

class PageQueriesTest : public ::testing::Test {
protected:
    PageQueriesTest() {
        PageQueryHooks hooks;
        hooks.showing = [this](PageQuery query) { return query == shown; };
        hooks.showing_policies = [this] { return policies_page; };
        hooks.refresh_rows = [this] { ++refreshes; };
        hooks.busy_changed = [this] { ++busy_changes; };
        hooks.show_error = [this](const std::wstring& error) { errors.push_back(error); };
        hooks.policies_arrived = [this](std::vector<client::NetworkPolicyRecord> list) {
            received_policies.push_back(std::move(list));
        };
        hooks.policies_settled = [this] { ++policy_ends; };
        hooks.now = [] { return now_utc; };
        queries = std::make_unique<PageQueries>(agent, handoff, std::move(hooks), threads.starter());
    }

    // Runs the oldest held query thread and then its completion on the "UI thread".
    void complete_next() {
        threads.run_next();
        handoff->drain();
    }

    std::shared_ptr<testing::ScriptedAgentClient> agent = std::make_shared<testing::ScriptedAgentClient>();
    std::shared_ptr<testing::QueueHandoff> handoff = std::make_shared<testing::QueueHandoff>();
    testing::HeldThreads threads;
    std::unique_ptr<PageQueries> queries;
    PageQuery shown = PageQuery::history;
    bool policies_page = false;
    int refreshes = 0;
    int busy_changes = 0;
    int policy_ends = 0;
    std::vector<std::wstring> errors;
    std::vector<std::vector<client::NetworkPolicyRecord>> received_policies;
};

TEST_F(PageQueriesTest, LoadMoreAppendsTheNextPageFromTheCursor) {
    agent->history_page = testing::history_page(1000, 200, true);
    queries->query_history("file:c:\\a.exe", std::nullopt, {}, false);
    EXPECT_TRUE(queries->query_running());
    complete_next();
    EXPECT_FALSE(queries->query_running());
    ASSERT_EQ(queries->history().items.size(), 200u);
    EXPECT_TRUE(queries->history().has_more);

    agent->history_page = testing::history_page(800, 200, false);
    queries->query_history("file:c:\\a.exe", std::nullopt, {}, true);
    EXPECT_EQ(queries->history().items.size(), 200u);  // kept while more is on its way
    complete_next();
    ASSERT_EQ(queries->history().items.size(), 400u);
    EXPECT_EQ(queries->history().items[0].id, 1000u);
    EXPECT_EQ(queries->history().items[200].id, 800u);
    EXPECT_FALSE(queries->history().has_more);

    ASSERT_EQ(agent->history_requests.size(), 2u);
    const auto& first = agent->history_requests[0];
    EXPECT_EQ(first.before_utc, now_utc + 10'000'000);
    EXPECT_EQ(first.before_id, newest_before_id);
    EXPECT_EQ(first.from_utc, 1u);
    EXPECT_EQ(first.to_utc, now_utc + 10'000'000);
    const auto& second = agent->history_requests[1];
    EXPECT_EQ(second.before_utc, 2000u);
    EXPECT_EQ(second.before_id, 800);
    EXPECT_EQ(agent->calls, (std::vector<std::string>{"history 200", "history 200"}));
}

TEST_F(PageQueriesTest, OnlyTheNewestQueryTakesEffect) {
    agent->history_page = testing::history_page(50, 3, false);
    queries->query_history("file:c:\\a.exe", std::nullopt, {}, false);
    queries->query_history("file:c:\\a.exe", std::nullopt, {3, false, 0, 0}, false);
    complete_next();  // the first, now stale
    EXPECT_TRUE(queries->query_running());
    EXPECT_TRUE(queries->history().items.empty());
    EXPECT_EQ(busy_changes, 0);
    agent->history_page = testing::history_page(90, 2, false);
    complete_next();
    EXPECT_FALSE(queries->query_running());
    EXPECT_EQ(busy_changes, 1);
    ASSERT_EQ(queries->history().items.size(), 2u);
    EXPECT_EQ(queries->history().items[0].id, 90u);
}

TEST_F(PageQueriesTest, AResultForAPageNoLongerShownIsDropped) {
    agent->history_page = testing::history_page(50, 3, false);
    queries->query_history("file:c:\\a.exe", std::nullopt, {}, false);
    shown = PageQuery::recent;
    complete_next();
    EXPECT_TRUE(queries->history().items.empty());
}

TEST_F(PageQueriesTest, TheHistoryRequestAsksForAnyTrafficAndCarriesTheTarget) {
    client::EndpointRecord target;
    target.family = 4;
    target.addressHex = "0a000001";
    queries->query_history("file:c:\\a.exe", target, {6, true, 500, 900}, false);
    complete_next();
    ASSERT_EQ(agent->history_requests.size(), 1u);
    const auto& request = agent->history_requests[0];
    EXPECT_EQ(request.foreground_filter, 0);
    EXPECT_EQ(request.from_utc, 500u);
    EXPECT_EQ(request.to_utc, 900u);
    ASSERT_TRUE(request.target);
    EXPECT_EQ(request.target->addressHex, "0a000001");
}

TEST_F(PageQueriesTest, AModuleReplyBecomesTheRowsOfTheModulesPage) {
    shown = PageQuery::modules;
    agent->modules.modules = {{"app.exe", "C:\\Apps\\app.exe", 0x140000000, 4096, true},
                              {"ntdll.dll", "C:\\Windows\\System32\\ntdll.dll", 0x7FFAB0000, 2 * 1024 * 1024, false}};
    queries->query_modules(42, 7);
    EXPECT_TRUE(queries->query_running());
    EXPECT_EQ(refreshes, 1);  // the page empties at once
    complete_next();
    EXPECT_FALSE(queries->query_running());
    EXPECT_EQ(busy_changes, 1);
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(agent->calls, (std::vector<std::string>{"modules 42"}));

    std::vector<TextRow> rows;
    append_module_rows(rows, queries->modules(), L"", RowContext{});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells, (std::vector<std::wstring>{L"app.exe", L"C:\\Apps\\app.exe", L"0x140000000", L"4.0 KB"}));
    EXPECT_EQ(rows[0].key, row_key_hash("C:\\Apps\\app.exe"));
    EXPECT_EQ(rows[0].image_path, "C:\\Apps\\app.exe");
    EXPECT_EQ(rows[1].cells[0], L"ntdll.dll");
    EXPECT_EQ(rows[1].cells[3], L"2.0 MB");

    // A second query empties the page again; a reply for another page is dropped.
    queries->query_modules(42, 7);
    EXPECT_TRUE(queries->modules().empty());
    shown = PageQuery::history;
    complete_next();
    EXPECT_TRUE(queries->modules().empty());
}

TEST_F(PageQueriesTest, AHistoryPageWithoutApplicationSendsNothing) {
    queries->query_history("", std::nullopt, {}, false);
    EXPECT_EQ(threads.held(), 0u);
    EXPECT_FALSE(queries->query_running());
}

TEST_F(PageQueriesTest, RecentStatusSelectionsBecomeTheStatusFilter) {
    shown = PageQuery::recent;
    for (const auto& [selection, sent] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}}) {
        queries->query_recent({}, selection, false);
        complete_next();
        EXPECT_EQ(agent->recent_requests.back().status_filter, sent) << selection;
    }
}

TEST_F(PageQueriesTest, AFailedFirstPageShowsItsErrorAndLeavesTheListEmpty) {
    agent->failure = "The Agent did not answer in time";
    queries->query_history("file:c:\\a.exe", std::nullopt, {}, false);
    complete_next();
    EXPECT_EQ(errors, (std::vector<std::wstring>{L"The Agent did not answer in time"}));
    EXPECT_TRUE(queries->history().items.empty());
    EXPECT_FALSE(queries->query_running());
}

// The page says why it holds nothing: the agent's reason for modules it could not read, or
// the failure's text; a new first page forgets it, and an answer with data has none.
TEST_F(PageQueriesTest, AnAnswerWithAReasonOrAFailureGivesThePageItsReason) {
    shown = PageQuery::modules;
    agent->modules.errorCode = "processExited";
    agent->modules.errorMessage = "The process is no longer running.";
    queries->query_modules(42, 7);
    complete_next();
    EXPECT_EQ(queries->reason(), L"The process is no longer running.");
    EXPECT_TRUE(queries->modules().empty());
    EXPECT_TRUE(errors.empty()) << "an answer, not a failure";

    agent->modules.errorMessage.clear();  // the code stands in for a missing message
    queries->query_modules(42, 7);
    EXPECT_EQ(queries->reason(), L"");
    complete_next();
    EXPECT_EQ(queries->reason(), L"processExited");

    agent->modules = {};
    agent->modules.modules.resize(3);
    queries->query_modules(42, 7);
    complete_next();
    EXPECT_EQ(queries->reason(), L"");
    EXPECT_EQ(queries->modules().size(), 3u);

    shown = PageQuery::history;
    agent->failure = "The Agent did not answer in time";
    const int before = refreshes;
    queries->query_history("file:c:\\a.exe", std::nullopt, {}, false);
    complete_next();
    EXPECT_EQ(queries->reason(), L"The Agent did not answer in time");
    EXPECT_GT(refreshes, before + 1) << "the empty page is refreshed to show it";
    agent->failure.clear();
    agent->history_page = testing::history_page(10, 2, false);
    queries->query_history("file:c:\\a.exe", std::nullopt, {}, false);
    complete_next();
    EXPECT_EQ(queries->reason(), L"");
}

// The agent's word that it is still preparing its history is no failure to show in a box:
// the page says so, and knows that asking again once the history is ready fills it.
TEST_F(PageQueriesTest, AHistoryBeingPreparedIsThePagesReasonAndNoError) {
    agent->refusal = client::AgentError("The history is being prepared", "historyPreparing", true);
    for (const PageQuery query : {PageQuery::history, PageQuery::recent}) {
        shown = query;
        if (query == PageQuery::history) {
            queries->query_history("file:c:\\a.exe", std::nullopt, {}, false);
        } else {
            queries->query_recent({}, 0, false);
        }
        complete_next();
        EXPECT_EQ(queries->reason(), L"The history is being prepared");
        EXPECT_TRUE(queries->history_preparing());
        EXPECT_TRUE(errors.empty());
    }
    agent->refusal = client::AgentError("The history database is damaged", "historyUnavailable", true);
    queries->query_recent({}, 0, false);
    EXPECT_FALSE(queries->history_preparing()) << "a new first page forgets the reason";
    complete_next();
    EXPECT_FALSE(queries->history_preparing());
    EXPECT_EQ(errors, (std::vector<std::wstring>{L"The history database is damaged"}));
}

TEST_F(PageQueriesTest, TheStorageStatusComesBackOnTheUiThreadAndARefusalWhilePreparingSaysSo) {
    std::vector<std::optional<client::StorageStatus>> answers;
    const auto keep = [&](std::optional<client::StorageStatus> status) { answers.push_back(std::move(status)); };
    agent->storage.requestId = "r";
    agent->storage.errorCode = "storageUnavailable";
    agent->storage.errorMessage = "database or disk is full";
    queries->request_storage_status(1337, keep);  // the end of the salvage the desktop has shown
    complete_next();
    EXPECT_EQ(agent->calls, std::vector<std::string>{"storage shown 1337"});
    agent->refusal = client::AgentError("The history is being prepared", "historyPreparing", true);
    queries->request_storage_status(0, keep);
    complete_next();
    agent->refusal = client::AgentError("The query request is invalid.", "invalidQueryRequest", false);
    queries->request_storage_status(0, keep);
    complete_next();
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->errorMessage, "database or disk is full");
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(answers[1]->errorCode, client::history_preparing_code);
    EXPECT_FALSE(answers[2]);
    EXPECT_TRUE(errors.empty()) << "the status bar speaks, not a box";
}

TEST_F(PageQueriesTest, ThreePolicyRequestsDuringOneInFlightGiveOneMore) {
    queries->request_policies(true);
    queries->request_policies(true);
    queries->request_policies(true);
    queries->request_policies(true);
    EXPECT_EQ(threads.held(), 1u);
    complete_next();
    EXPECT_EQ(threads.held(), 1u);
    complete_next();
    EXPECT_EQ(threads.held(), 0u);
    EXPECT_EQ(agent->calls, (std::vector<std::string>{"list", "list"}));
    EXPECT_EQ(received_policies.size(), 2u);
    EXPECT_EQ(policy_ends, 2);
}

TEST_F(PageQueriesTest, AFailedPolicyListIsShownOnlyOnThePoliciesPage) {
    agent->failure = "WaitNamedPipeW failed";
    queries->request_policies(true);
    complete_next();
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(queries->query_running());
    policies_page = true;
    queries->request_policies(true);
    EXPECT_TRUE(queries->query_running());
    complete_next();
    EXPECT_EQ(errors, (std::vector<std::wstring>{L"WaitNamedPipeW failed"}));
    EXPECT_FALSE(queries->query_running());
    EXPECT_TRUE(received_policies.empty());
    EXPECT_EQ(queries->reason(), L"WaitNamedPipeW failed");  // the empty policies page says why
}

TEST_F(PageQueriesTest, NothingIsDeliveredAfterTheWindowCloses) {
    queries->request_policies(true);
    handoff->close();
    threads.run_all();
    EXPECT_FALSE(handoff->drain());
    queries->request_policies(true);  // a closed window asks nothing more
    EXPECT_EQ(threads.held(), 0u);
}

TEST(QueryBoundsTest, RangesBecomeBoundsAroundNow) {
    const std::uint64_t second = 10'000'000;
    EXPECT_EQ(query_bounds({0, false, 0, 0}, now_utc).from, 1u);
    EXPECT_EQ(query_bounds({0, false, 0, 0}, now_utc).to, now_utc + second);
    EXPECT_EQ(query_bounds({2, false, 0, 0}, now_utc).from, now_utc - 3600 * second);
    EXPECT_EQ(query_bounds({6, true, 7, 9}, now_utc).from, 7u);
    EXPECT_EQ(query_bounds({6, true, 7, 9}, now_utc).to, 9u);
    EXPECT_EQ(query_bounds({6, false, 7, 9}, now_utc).from, 1u);  // custom without bounds: all
}

// The query asks for the whole of a range's last minute, as the page's own filter keeps it;
// a range of one minute is no longer a range of one instant, which the agent refuses.
TEST(QueryBoundsTest, ACustomRangeAsksForTheWholeOfItsLastMinute) {
    const std::optional<CustomRange> range = parse_custom_range(L"2024-03-05 07:04", L"2024-03-05 07:04");
    ASSERT_TRUE(range.has_value());
    const QueryBounds bounds = query_bounds({6, true, range->from, range->to}, now_utc);
    EXPECT_EQ(bounds.from, range->from);
    EXPECT_EQ(bounds.to, range->from + 60 * units_per_second - 1);
    EXPECT_LT(bounds.from, bounds.to);
}

}  // namespace
}  // namespace vantrel::ui
