// The rows of the table pages: texts, kinds, numeric sort keys, keys and badges.
#include "Vantrel.App/page_rows.h"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Vantrel.App/display_format.h"

namespace vantrel::ui {
namespace {

using client::ApplicationSummary;
using client::NetworkPolicyRecord;

// A text provider that marks the texts, so the tests see which key a cell came from.
const RowContext english{[](std::wstring_view key) { return L"<" + std::wstring(key) + L">"; }, {}};

client::RecentActivityRecord recent(std::int64_t id, std::uint64_t bytes_received, std::uint64_t connections) {
    client::RecentActivityRecord item;
    item.id = id;
    item.applicationKey = "app";
    item.displayName = "Browser";
    item.startedUtc100ns = 1;
    item.bytesReceived = bytes_received;
    item.connectionCount = connections;
    return item;
}

std::vector<std::wstring> column(const std::vector<TextRow>& rows, std::size_t cell) {
    std::vector<std::wstring> texts;
    for (const TextRow& row : rows) {
        texts.push_back(row.cells[cell]);
    }
    return texts;
}

TEST(PageRowsTest, RecentActivitySortsBytesAndCountsByValueInBothDirections) {
    const std::vector items = {recent(0, 1536, 10), recent(1, 900, 9), recent(2, 1048576, 100)};
    std::vector<TextRow> rows;
    append_recent_activity_rows(rows, items, L"", english);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].key, 0u);

    constexpr std::size_t downloaded = 5;
    constexpr std::size_t connections = 7;
    sort_text_rows(rows, downloaded, false);
    EXPECT_EQ(column(rows, downloaded), (std::vector<std::wstring>{L"900 B", L"1.5 KB", L"1.0 MB"}));
    sort_text_rows(rows, downloaded, true);
    EXPECT_EQ(column(rows, downloaded), (std::vector<std::wstring>{L"1.0 MB", L"1.5 KB", L"900 B"}));
    sort_text_rows(rows, connections, false);
    EXPECT_EQ(column(rows, connections), (std::vector<std::wstring>{L"9", L"10", L"100"}));
    sort_text_rows(rows, connections, true);
    EXPECT_EQ(column(rows, connections), (std::vector<std::wstring>{L"100", L"10", L"9"}));
}

TEST(PageRowsTest, SortOfTextCellsIsStableAndDescendingSwapsOperands) {
    std::vector<TextRow> rows(3);
    rows[0].key = 1;
    rows[0].add_cell(L"b", SemanticKind::plain);
    rows[1].key = 2;
    rows[1].add_cell(L"a", SemanticKind::plain);
    rows[2].key = 3;
    rows[2].add_cell(L"b", SemanticKind::plain);
    sort_text_rows(rows, 0, true);
    EXPECT_EQ(rows[0].key, 1u);
    EXPECT_EQ(rows[1].key, 3u);
    EXPECT_EQ(rows[2].key, 2u);
}

TEST(PageRowsTest, ApplicationDisplayNameFallsBackThroughPathPublisherAndUnknown) {
    ApplicationSummary summary;
    summary.image_path = "C:\\Apps\\";
    EXPECT_EQ(application_display_name(summary, english), L"");
    summary.image_path = "C:/Apps/tool.exe";
    EXPECT_EQ(application_display_name(summary, english), L"tool.exe");
    summary.image_path.clear();
    summary.publisher = "Contoso";
    EXPECT_EQ(application_display_name(summary, english), L"Contoso");
    summary.publisher.clear();
    EXPECT_EQ(application_display_name(summary, english), L"<app.unknown>");
}

// A window whose application the live list does not hold (opened from History or Recent
// activity) names it as a row would, never by its key.
TEST(PageRowsTest, AnApplicationOutsideTheLiveListIsNamedNeverByItsKey) {
    const struct {
        const char* key;
        const char* known_name;
        std::wstring expected;
    } cases[] = {
        {"file:c:\\apps\\chat.exe", "", L"chat"},
        {"file:c:\\apps\\chat.exe", "Chat", L"Chat"},
        {"service:Dnscache", "", L"Dnscache"},
        {"package:Contoso.Mail_8wekyb3d8bbwe", "", L"Contoso.Mail"},
        {"process:42:unknown-start", "", L"Unidentified application"},
        {"system:kernel", "Kernel", L"<app.system_kernel>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(application_name_for_key(c.key, nullptr, c.known_name, english), c.expected) << c.key;
    }
    ApplicationSummary listed;
    listed.key = "file:c:\\apps\\chat.exe";
    listed.display_name = "Chat Live";
    EXPECT_EQ(application_name_for_key(listed.key, &listed, "Chat", english), L"Chat Live");
}

TEST(PageRowsTest, ApplicationRowsCarryKindsKeysAndBadge) {
    ApplicationSummary summary;
    summary.key = "abc";
    summary.display_name = "Browser";
    summary.receive_rate = 1536;
    summary.foreground_state = 1;
    NetworkPolicyRecord policy;
    policy.scope = 0;
    policy.applicationKey = "ABC";
    policy.enabled = true;
    policy.enforcementState = 1;
    const std::vector policies{policy};
    RowContext context = english;
    context.policies = policies;
    std::vector<TextRow> rows;
    append_application_rows(rows, std::vector{summary}, context);
    ASSERT_EQ(rows.size(), 1u);
    const TextRow& row = rows[0];
    EXPECT_EQ(row.key, 0xe16801510db89efdu);
    EXPECT_TRUE(row.icon_cell);
    EXPECT_EQ(row.network_state, NetworkBlockState::blocked);
    ASSERT_EQ(row.cells.size(), 11u);
    EXPECT_EQ(row.cells[2], L"1.5 KB/s");
    EXPECT_EQ(row.sort_keys[2], 1536u);
    EXPECT_EQ(row.cells[8], L"\u2014");
    EXPECT_EQ(row.sort_keys[8], 0u);
    EXPECT_EQ(row.cells[10], L"<filter.foreground>");
    const std::vector<SemanticKind> kinds = {
        SemanticKind::plain,     SemanticKind::plain,      SemanticKind::download_rate, SemanticKind::upload_rate,
        SemanticKind::uploaded,  SemanticKind::downloaded, SemanticKind::plain,         SemanticKind::plain,
        SemanticKind::secondary, SemanticKind::secondary,  SemanticKind::active};
    EXPECT_EQ(row.kinds, kinds);
}

TEST(PageRowsTest, SelectApplicationsKeepsTheSnapshotOrderWithoutDirection) {
    std::vector<ApplicationSummary> summaries(3);
    summaries[0].key = "b";
    summaries[0].display_name = "Beta";
    summaries[1].key = "a";
    summaries[1].display_name = "alpha";
    summaries[2].key = "c";
    summaries[2].display_name = "Gamma";
    EXPECT_EQ(select_applications(summaries, "", {}, 1, 0, english)[0].key, "b");
    EXPECT_EQ(select_applications(summaries, "", {}, 1, 1, english)[0].key, "a");
    EXPECT_EQ(select_applications(summaries, "", {}, std::nullopt, 2, english)[0].key, "c");
    const auto kept = select_applications(
        summaries, "A", [](const ApplicationSummary& s) { return s.key != "c"; }, 1, 0, english);
    ASSERT_EQ(kept.size(), 2u);  // "Beta" and "alpha" hold an "a" in any case; "Gamma" is dropped by keep
}

TEST(PageRowsTest, PolicyRowsTakeTheirPathAndIconFromSubjectsThenSummary) {
    NetworkPolicyRecord policy;
    policy.policyId = "p1";
    policy.applicationKey = "App";
    policy.enforcementState = 4;
    policy.enabled = false;
    policy.subjects = {{0, "", "D:\\first.exe"}, {0, "", "D:\\second.exe"}};
    NetworkPolicyRecord bare = policy;
    bare.policyId = "p2";
    bare.subjects.clear();
    ApplicationSummary summary;
    summary.key = "app";
    summary.icon_path = "icon.png";
    summary.image_path = "C:\\app.exe";
    const std::vector policies{policy, bare};
    RowContext context = english;
    context.policies = policies;
    std::vector<TextRow> rows;
    append_policy_rows(rows, 0, L"", std::vector{summary}, context);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].image_path, "D:\\second.exe");
    EXPECT_EQ(rows[0].icon_path, "icon.png");
    EXPECT_EQ(rows[0].cells[1], L"<status.policy_failed>");
    EXPECT_EQ(rows[0].kinds[1], SemanticKind::failed);
    EXPECT_EQ(rows[0].cells[4], L"D:\\first.exe");
    EXPECT_EQ(rows[1].image_path, "C:\\app.exe");
    EXPECT_EQ(rows[1].cells[4], L"");
    rows.clear();
    append_policy_rows(rows, 1, L"", {}, context);  // enabled only
    EXPECT_TRUE(rows.empty());
}

TEST(PageRowsTest, TargetRowsWithoutGeoIpHaveOneColumnFewerAndKeepKinds) {
    TargetRow target;
    target.key = "4:7f000001:0";
    target.family = 4;
    target.address_hex = "7f000001";
    target.address_text = "127.0.0.1";
    target.scope = AddressScope::local;
    target.tcp = target.udp = true;
    const ApplicationTargets window{"app", "", {}};
    std::vector<TextRow> rows;
    append_target_rows(rows, std::vector{target}, "", window, english);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells.size(), 10u);
    EXPECT_EQ(rows[0].kinds[2], SemanticKind::local);  // the address type moved one column left
    EXPECT_EQ(rows[0].cells[3], L"TCP / UDP");
    EXPECT_EQ(rows[0].kinds[3], SemanticKind::secondary);
    EXPECT_FALSE(rows[0].show_icon);

    const RowContext identity{{}, {}};  // keys as texts: the address type matches its own key
    ApplicationTargets described = window;
    described.describe_address = [](const std::string&) { return std::wstring(L"geo"); };
    rows.clear();
    append_target_rows(rows, std::vector{target}, "", described, identity);
    EXPECT_EQ(rows[0].cells.size(), 11u);
    EXPECT_EQ(rows[0].cells[2], L"ip.local_computer");
    EXPECT_EQ(rows[0].kinds[3], SemanticKind::local);
}

TEST(PageRowsTest, FlowRowsCarryTheBadgeOnlyWhileTheTargetIsListed) {
    TargetRow target;
    target.key = "4:08080808:0";
    target.family = 4;
    target.address_hex = "08080808";
    FlowRow flow;
    flow.id = 0;
    flow.protocol = 17;
    NetworkPolicyRecord policy;
    policy.scope = 2;
    policy.applicationKey = "app";
    policy.targetFamily = 4;
    policy.targetAddressHex = "08080808";
    policy.enabled = true;
    policy.enforcementState = 1;
    const std::vector policies{policy};
    RowContext context = english;
    context.policies = policies;
    const ApplicationTargets window{"app", "", {}};
    std::vector<TextRow> rows;
    append_flow_rows(rows, std::vector{flow}, std::vector{target}, target.key, "", window, context);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].network_state, NetworkBlockState::blocked);
    EXPECT_EQ(rows[0].cells[2], L"UDP");
    EXPECT_EQ(rows[0].kinds[2], SemanticKind::udp);
    rows.clear();
    append_flow_rows(rows, std::vector{flow}, {}, target.key, "", window, context);
    EXPECT_EQ(rows[0].network_state, NetworkBlockState::none);
}

TEST(PageRowsTest, ModuleBaseIsUpperCaseHexAndSortsByValue) {
    client::ProcessModuleRecord low{"a.dll", "C:\\a.dll", 0, 4096, false};
    client::ProcessModuleRecord high{"b.dll", "C:\\b.dll", 0x7FFAB0000, 1024, false};
    std::vector<TextRow> rows;
    append_module_rows(rows, std::vector{high, low}, L"", english);
    EXPECT_EQ(rows[0].cells[2], L"0x7FFAB0000");
    EXPECT_EQ(rows[1].cells[2], L"0x0");
    sort_text_rows(rows, 3, false);
    EXPECT_EQ(rows[0].cells[3], L"1.0 KB");
    rows.clear();
    append_module_rows(rows, std::vector{high, low}, L"b.d", english);
    EXPECT_EQ(rows.size(), 1u);
}

TEST(PageRowsTest, AdapterRowsKeyByLuidAndUseTheDefaultIcon) {
    AdapterRow adapter;
    adapter.luid = 0;
    adapter.alias = L"Ethernet 2";
    adapter.type = 71;
    adapter.oper_status = 1;
    adapter.receive_link_speed = 8000;
    adapter.addresses = {L"10.0.0.2", L"fe80::2"};
    std::vector<TextRow> rows;
    append_adapter_rows(rows, std::vector{adapter}, L"", english);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, 0u);
    EXPECT_TRUE(rows[0].use_default_icon);
    EXPECT_EQ(rows[0].cells[1], L"<adapter.wifi>");
    EXPECT_EQ(rows[0].cells[7], L"1000 B/s");
    EXPECT_EQ(rows[0].cells[8], L"10.0.0.2, fe80::2");
}

std::vector<std::string> keys_of(const std::vector<ApplicationSummary>& applications) {
    std::vector<std::string> keys;
    for (const ApplicationSummary& summary : applications) {
        keys.push_back(summary.key);
    }
    return keys;
}

ApplicationSummary application(const char* key, const char* name, const char* publisher, std::uint64_t rate) {
    ApplicationSummary summary;
    summary.key = key;
    summary.display_name = name;
    summary.publisher = publisher;
    summary.receive_rate = rate;
    return summary;
}

TEST(PageRowsTest, NamesSortAsWindowsListsThemAndNumbersByValue) {
    const std::vector<ApplicationSummary> summaries = {
        application("k10", "app10", "Backup 80", 5), application("k2", "app2", "Backup 8", 40),
        application("k0", "app0", "Backup 77", 300), application("k1", "App1", "Backup 8", 2000)};
    constexpr std::uint64_t name = 1;
    constexpr std::uint64_t publisher = 2;
    constexpr std::uint64_t download_rate = 3;
    EXPECT_EQ(keys_of(select_applications(summaries, "", {}, name, 1, english)),
              (std::vector<std::string>{"k0", "k1", "k2", "k10"}));
    EXPECT_EQ(keys_of(select_applications(summaries, "", {}, name, 2, english)),
              (std::vector<std::string>{"k10", "k2", "k1", "k0"}));
    // Equal publishers follow by name, ascending in both directions.
    EXPECT_EQ(keys_of(select_applications(summaries, "", {}, publisher, 1, english)),
              (std::vector<std::string>{"k1", "k2", "k0", "k10"}));
    EXPECT_EQ(keys_of(select_applications(summaries, "", {}, publisher, 2, english)),
              (std::vector<std::string>{"k10", "k0", "k1", "k2"}));
    // A numeric column sorts by its value, not its text ("2.0 KB/s" above "300 B/s").
    EXPECT_EQ(keys_of(select_applications(summaries, "", {}, download_rate, 2, english)),
              (std::vector<std::string>{"k1", "k0", "k2", "k10"}));

    // The other pages' text columns sort the same way.
    std::vector<TextRow> rows;
    for (const char* text : {"Backup 80", "Backup 8", "Backup 77"}) {
        rows.emplace_back().add_cell(to_utf16(text), SemanticKind::plain);
    }
    sort_text_rows(rows, 0, false);
    EXPECT_EQ(column(rows, 0), (std::vector<std::wstring>{L"Backup 8", L"Backup 77", L"Backup 80"}));
}

// Refreshes in which applications leave and come back, sorted and searched, each selecting
// over the rows of the one before: the same rows in the same order as a selection into a new
// list, the image paths written into the buffers the earlier rows had.
TEST(PageRowsTest, SelectApplicationsOverAnEarlierRefreshsRowsGivesTheSameRows) {
    const auto tool = [](int number, std::uint64_t rate) {
        ApplicationSummary summary = application("", "", number % 2 == 0 ? "Contoso" : "Fabrikam", rate);
        summary.key = "file:c:\\tools\\tool" + std::to_string(number) + ".exe";
        summary.display_name = "tool" + std::to_string(number);
        summary.image_path = "C:\\Program Files\\Tools\\tool" + std::to_string(number) + ".exe";
        return summary;
    };
    ApplicationSummary system = tool(0, 0);  // shown by the desktop's own name
    system.key = "system:kernel";
    const std::vector<ApplicationSummary> all = {tool(1, 10), tool(2, 20), tool(3, 30),
                                                 tool(4, 40), tool(5, 50), system};
    const std::vector<ApplicationSummary> fewer = {tool(1, 11), tool(3, 31), tool(5, 51)};
    const std::vector<ApplicationSummary> back = {tool(5, 2), tool(4, 5), tool(3, 1), tool(2, 4), tool(1, 3)};
    const struct {
        const char* name;
        const std::vector<ApplicationSummary>* summaries;
        std::string_view query;
        std::uint64_t column;
        int direction;
    } refreshes[] = {
        {"every application by name", &all, "", 1, 1},
        {"three leave, by download rate", &fewer, "", 3, 2},
        {"they come back in another order", &back, "", 3, 2},
        {"a search keeps two, by publisher", &back, "contoso", 2, 1},
        {"the search cleared, unsorted", &all, "", 1, 0},
    };
    std::vector<ApplicationSummary> previous;
    for (const auto& refresh : refreshes) {
        SCOPED_TRACE(refresh.name);
        std::set<const char*> earlier;
        for (const ApplicationSummary& summary : previous) {
            earlier.insert(summary.image_path.data());
        }
        const std::size_t spare = previous.size();
        std::vector<ApplicationSummary> rows = select_applications(
            *refresh.summaries, refresh.query, {}, refresh.column, refresh.direction, english, std::move(previous));
        EXPECT_EQ(rows, select_applications(*refresh.summaries, refresh.query, {}, refresh.column, refresh.direction,
                                            english));
        const auto reused = std::count_if(rows.begin(), rows.end(), [&](const ApplicationSummary& summary) {
            return earlier.contains(summary.image_path.data());
        });
        EXPECT_EQ(static_cast<std::size_t>(reused), std::min(spare, rows.size()));
        previous = std::move(rows);
    }
}

// The agent names its two system applications in Chinese whatever the user's language; the
// desktop shows its own names in the window's language wherever the name appears.
TEST(PageRowsTest, SystemApplicationsGoByTheDesktopsOwnNames) {
    const RowContext bundle_english{[](std::wstring_view key) {
                                        return key == L"app.system_unowned_network"
                                                   ? std::wstring(L"Windows network activity")
                                               : key == L"app.system_kernel" ? std::wstring(L"Windows system")
                                                                             : std::wstring(key);
                                    },
                                    {}};
    const std::vector<ApplicationSummary> summaries = {
        application("system:unowned-network", "Windows \xe7\xbd\x91\xe7\xbb\x9c\xe6\xb4\xbb\xe5\x8a\xa8",
                    "Microsoft Windows", 0),
        application("system:kernel", "Windows \xe7\xb3\xbb\xe7\xbb\x9f", "Microsoft Windows", 0),
        application("file:c:\\apps\\mail.exe", "Mail", "Contoso", 0)};

    const std::vector<ApplicationSummary> found = select_applications(summaries, "activity", {}, 1, 0, bundle_english);
    ASSERT_EQ(keys_of(found), (std::vector<std::string>{"system:unowned-network"}));
    EXPECT_TRUE(select_applications(summaries, "\xe7\xbd\x91\xe7\xbb\x9c", {}, 1, 0, bundle_english).empty());
    EXPECT_EQ(keys_of(select_applications(summaries, "", {}, 1, 1, bundle_english)),
              (std::vector<std::string>{"file:c:\\apps\\mail.exe", "system:unowned-network", "system:kernel"}));

    std::vector<TextRow> rows;
    append_application_rows(rows, summaries, bundle_english);
    EXPECT_EQ(rows[0].cells[0], L"Windows network activity");
    EXPECT_EQ(rows[1].cells[0], L"Windows system");
    EXPECT_EQ(rows[2].cells[0], L"Mail");
    EXPECT_EQ(application_name_for_key("system:kernel", nullptr, "Kernel", bundle_english), L"Windows system");
    EXPECT_EQ(application_name_for_key("system:kernel", &summaries[1], "", bundle_english), L"Windows system");

    client::RecentActivityRecord item = recent(7, 0, 0);
    item.applicationKey = "system:unowned-network";
    item.displayName = summaries[0].display_name;
    rows.clear();
    append_recent_activity_rows(rows, std::vector{item}, L"network", bundle_english);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells[0], L"Windows network activity");
}

client::HistoryFlowRecord history_flow(std::int64_t id, client::EndpointRecord remote) {
    client::HistoryFlowRecord flow;
    flow.id = id;
    flow.processId = 4242;
    flow.protocol = 6;
    flow.local.family = 4;
    flow.local.addressHex = "c0a8010a";  // 192.168.1.10
    flow.local.port = 50123;
    flow.remote = std::move(remote);
    flow.startedUtc100ns = 1;
    flow.bytesSent = 2048;
    flow.bytesReceived = 1024;
    flow.lastForegroundState = 2;
    return flow;
}

client::EndpointRecord remote_endpoint(std::uint8_t family, const char* hex, std::uint32_t scope, std::uint16_t port,
                                       const char* name = "") {
    return {family, hex, scope, port, name};
}

TEST(PageRowsTest, HistoryRowsShowAndSearchTheReadableEndpoints) {
    const std::vector<client::HistoryFlowRecord> items = {
        history_flow(1, remote_endpoint(4, "5db8d822", 0, 443)),
        history_flow(2, remote_endpoint(6, "fe800000000000000000000000000001", 12, 443)),
        history_flow(3, remote_endpoint(4, "c0a8010a", 0, 8080)),
        history_flow(4, remote_endpoint(4, "5db8d822", 0, 443, "example.org")),
    };
    std::vector<TextRow> rows;
    append_history_rows(rows, items, L"", english);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(column(rows, 3), (std::vector<std::wstring>{L"93.184.216.34:443", L"[fe80::1%12]:443",
                                                          L"192.168.1.10:8080", L"example.org:443"}));
    EXPECT_EQ(rows[0].cells[2], L"192.168.1.10:50123");
    EXPECT_EQ(rows[0].key, 1u);
    EXPECT_FALSE(rows[0].icon_cell);
    EXPECT_EQ(rows[0].cells[4], L"TCP");
    EXPECT_EQ(rows[0].kinds[4], SemanticKind::tcp);
    EXPECT_EQ(rows[0].cells[5], L"4242");
    EXPECT_EQ(rows[0].cells[6], L"2.0 KB");
    EXPECT_EQ(rows[0].cells[7], L"1.0 KB");
    EXPECT_EQ(rows[0].cells[8], L"<filter.background>");
    EXPECT_EQ(rows[0].kinds[8], SemanticKind::inactive);

    const struct {
        const wchar_t* search;
        std::vector<std::uint64_t> keys;
    } searches[] = {
        {L"192.168", {3}},  // the remote address as shown; the local one is not searched
        {L"93.184", {1}},  {L"fe80::1%12", {2}},
        {L"example", {4}}, {L"5db8d822", {}},  // the hex form is no longer a text of the page
    };
    for (const auto& c : searches) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.search)));
        rows.clear();
        append_history_rows(rows, items, c.search, english);
        std::vector<std::uint64_t> keys;
        for (const TextRow& row : rows) {
            keys.push_back(row.key);
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(PageRowsTest, RuleTargetsShowTheReadableAddress) {
    NetworkPolicyRecord v4;
    v4.policyId = "v4";
    v4.scope = 2;
    v4.targetFamily = 4;
    v4.targetAddressHex = "5DB8D822";
    NetworkPolicyRecord v6 = v4;
    v6.policyId = "v6";
    v6.targetFamily = 6;
    v6.targetAddressHex = "20010db8000000000000000000000001";
    NetworkPolicyRecord whole = v4;
    whole.policyId = "app";
    whole.scope = 0;
    whole.targetFamily = 0;
    whole.targetAddressHex.clear();
    const std::vector policies{v4, v6, whole};
    RowContext context = english;
    context.policies = policies;
    std::vector<TextRow> rows;
    append_policy_rows(rows, 0, L"", {}, context);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(column(rows, 3), (std::vector<std::wstring>{L"93.184.216.34", L"2001:db8::1", L""}));
}

}  // namespace
}  // namespace vantrel::ui
