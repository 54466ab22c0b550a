// The agent's own message writers against the desktop's decoders: every field of
// representative records must come back as it was written, so that the two sides of the
// pipe protocol cannot drift apart unnoticed.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host/golden_file.h"
#include "agent/host/protocol_messages.h"
#include "agent/identity/application_key.h"
#include "base/utf.h"
#include "client/agent_messages.h"

namespace vantrel::client {
namespace {

constexpr std::uint64_t utc_base = 133500000000000000;

std::string utf8(std::wstring_view text) {
    return utf16_to_utf8(text);
}

std::string utf8_or_empty(const std::optional<std::wstring>& text) {
    return text ? utf8(*text) : std::string();
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

// The desktop's copy of each agent record, field by field as the protocol maps it.

EndpointRecord expected_endpoint(const Endpoint& endpoint, const std::optional<std::wstring>& name = std::nullopt) {
    return {endpoint.family, lower_hex(std::span(endpoint.address).first(endpoint.family == 4 ? 4 : 16)),
            endpoint.scope_id, endpoint.port, utf8_or_empty(name)};
}

FlowRecord expected_flow(const NetworkFlow& flow, const std::optional<std::wstring>& remote_name) {
    FlowRecord record;
    record.id = flow.id;
    record.processId = flow.process.pid;
    record.creationTime100ns = flow.process.start_utc_100ns;
    record.application = utf8(flow.application);
    record.local = expected_endpoint(flow.local);
    record.remote = expected_endpoint(flow.remote, remote_name);
    record.protocol = flow.protocol;
    record.startedUtc100ns = flow.startedUtc100ns;
    record.lastActivityUtc100ns = flow.lastActivityUtc100ns;
    record.endedUtc100ns = flow.endedUtc100ns;
    record.bytesSent = flow.bytesSent;
    record.bytesReceived = flow.bytesReceived;
    record.aggregateCount = flow.aggregateCount;
    record.lastForegroundState = flow.lastForegroundState;
    return record;
}

TrafficBucketRecord expected_bucket(const TrafficBucket& bucket) {
    return {utf8(bucket.application), bucket.utcSecond, bucket.bytesSent, bucket.bytesReceived};
}

ApplicationAggregateRecord expected_aggregate(const ApplicationAggregate& aggregate) {
    return {utf8(aggregate.application), aggregate.firstObservedUtc100ns, aggregate.lastObservedUtc100ns,
            aggregate.bytesSent, aggregate.bytesReceived};
}

ApplicationDescriptorRecord expected_descriptor(const ApplicationDescriptor& descriptor) {
    ApplicationDescriptorRecord record{utf8(descriptor.key),
                                       utf8(descriptor.display_name),
                                       utf8(descriptor.publisher),
                                       utf8(descriptor.image_path),
                                       utf8(descriptor.icon_path),
                                       utf8(descriptor.product_version),
                                       static_cast<std::uint8_t>(descriptor.signature_status),
                                       {}};
    for (std::size_t i = 0; i < descriptor.services.size() && i < max_application_services; ++i) {
        record.services.push_back(utf8(descriptor.services[i]));
    }
    return record;
}

ProcessDescriptorRecord expected_process(const ProcessIdentity& process) {
    ProcessDescriptorRecord record;
    record.processId = process.pid;
    // The parent object follows "parentProcessId" in the text, so its id wins.
    record.parentProcessId = process.parent ? process.parent->pid : process.parent_pid;
    record.creationTime100ns = process.key ? process.key->start_utc_100ns : 0;
    if (process.parent && process.parent->start_utc_100ns != 0) {
        record.parentCreationTime100ns = process.parent->start_utc_100ns;
    }
    record.application = utf8(make_application_key(process));
    record.imagePath = utf8_or_empty(process.image_path.value);
    record.userName = utf8_or_empty(process.user_name.value);
    record.packageFullName = utf8_or_empty(process.package_full_name.value);
    record.packageFamilyName = utf8_or_empty(process.package_family_name.value);
    record.identityStatus = static_cast<std::uint8_t>(process.image_path.status);
    record.parentStatus = static_cast<std::uint8_t>(process.parent_status);
    record.observedExitUtc100ns = process.observed_exit_utc_100ns;
    return record;
}

CollectorHealthRecord expected_health(const CollectorHealth& health) {
    return {health.etwActive,    health.storageAvailable, health.snapshotAvailable,
            health.inputEvents,  health.droppedEvents,    health.parseFailures,
            health.hotFlowCount, health.hotTargetCount,   health.liveApplicationCount};
}

HistoryFlowRecord expected_history_flow(const HistoryFlowRow& row) {
    return {row.id,
            row.pid,
            row.process_start_utc_100ns,
            row.protocol,
            expected_endpoint(row.local),
            expected_endpoint(row.remote),
            row.started_utc_100ns,
            row.ended_utc_100ns,
            row.bytes_sent,
            row.bytes_received,
            row.confidence,
            row.last_foreground_state,
            row.foreground_bytes_sent,
            row.foreground_bytes_received,
            row.background_bytes_sent,
            row.background_bytes_received,
            row.unknown_bytes_sent,
            row.unknown_bytes_received,
            row.attribution_evidence,
            row.accessed_domains};
}

RecentActivityRecord expected_recent_item(const RecentActivityRow& row) {
    return {row.id,
            row.application_key,
            row.image_path,
            row.display_name,
            row.publisher,
            row.product_version,
            row.signature_status,
            row.icon_hash,
            row.icon_path,
            row.started_utc_100ns,
            row.ended_utc_100ns,
            row.bytes_sent,
            row.bytes_received,
            row.target_count,
            row.connection_count};
}

NetworkPolicyRecord expected_policy(const NetworkPolicy& policy) {
    NetworkPolicyRecord record{policy.policy_id,
                               static_cast<std::uint8_t>(policy.scope),
                               policy.application_key,
                               policy.display_name,
                               policy.target_family,
                               lower_hex(policy.target_address),
                               policy.desired_state,
                               policy.created_utc_100ns,
                               policy.updated_utc_100ns,
                               policy.source_surface,
                               static_cast<std::uint8_t>(policy.enforcement_state),
                               policy.last_error_code,
                               policy.last_error_message,
                               policy.last_attempt_utc_100ns,
                               policy.filter_count,
                               {}};
    for (const NetworkPolicySubject& subject : policy.subjects) {
        record.subjects.push_back({subject.subject_type, subject.canonical_image_path, subject.display_path});
    }
    return record;
}

ProcessModuleRecord expected_module(const ProcessModuleEntry& module) {
    return {utf8(module.name), utf8(module.path), module.base_address, module.image_size, module.is_main_image};
}

template <typename Record, typename Source, typename Expect>
void expect_list(const std::vector<Record>& decoded, const std::vector<Source>& sources, Expect&& expected) {
    ASSERT_EQ(decoded.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_TRUE(decoded[i] == expected(sources[i])) << "item " << i;
    }
}

// Names the agent's resolver has for some remote addresses.
class KnownRemoteNames : public RemoteNameLookup {
public:
    std::optional<std::wstring> lookup(const Endpoint& remote) override {
        const auto found = names.find(remote);
        return found == names.end() ? std::nullopt : std::optional(found->second);
    }

    std::map<Endpoint, std::wstring> names;
};

struct LiveFixture {
    CollectorSnapshot snapshot;
    std::vector<ApplicationDescriptor> descriptors;
    KnownRemoteNames names;
};

LiveFixture live_fixture() {
    LiveFixture fixture;
    CollectorSnapshot& snapshot = fixture.snapshot;

    NetworkFlow ended;
    ended.id = 12;
    ended.process = {6120, utc_base - 7};
    ended.application = L"file:c:\\programme\\zo\u00eb\\browser.exe";
    ended.local = make_ipv6_endpoint({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2a}, 3, 50123);
    ended.remote = make_ipv6_endpoint({0x26, 0x06, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x68, 0x12, 0x1c, 0x2d}, 0, 443);
    ended.protocol = protocol_tcp;
    ended.endedTicks = 44;
    ended.startedUtc100ns = utc_base + 10;
    ended.lastActivityUtc100ns = utc_base + 20;
    ended.endedUtc100ns = utc_base + 21;
    ended.bytesSent = 4096;
    ended.bytesReceived = UINT64_MAX;
    ended.lastForegroundState = foreground_background;
    ended.accessedDomains = {L"news.example", L"\u4E2D\u6587.example"};
    fixture.names.names[ended.remote] = L"news.example";

    NetworkFlow open;
    open.id = UINT64_MAX;
    open.process = {77, 0};
    open.application = L"process:77:unknown-start";
    open.local = make_ipv4_endpoint({10, 0, 0, 5}, 5353);
    open.remote = make_ipv4_endpoint({224, 0, 0, 251}, 65535);
    open.protocol = protocol_udp;
    open.startedUtc100ns = utc_base + 1;
    open.lastActivityUtc100ns = utc_base + 2;
    open.bytesSent = UINT64_MAX;
    open.aggregateCount = 7;
    open.lastForegroundState = foreground_active;

    NetworkFlow named = open;
    named.id = 5;
    named.process = {UINT32_MAX, UINT64_MAX};
    named.remote = make_ipv4_endpoint({104, 16, 0, 9}, 443);
    named.protocol = protocol_tcp;
    fixture.names.names[named.remote] = L"b\u00fccher.example \"quoted\"\\";
    snapshot.flows = {ended, open, named};

    snapshot.buckets = {{ended.application, 1735689600, 1200, UINT64_MAX, 1, 2, 3, 4, 5, 6},
                        {open.application, 1735689601, 0, 17, 0, 0, 0, 0, 0, 17}};
    snapshot.applicationAggregates = {{ended.application, utc_base, utc_base + 90000001, UINT64_MAX, 4000},
                                      {open.application, 1, 2, 3, 4}};

    CollectorHealth& health = snapshot.health;
    health.etwActive = true;
    health.inputEvents = 100000;
    health.duplicateEvents = 2;
    health.droppedEvents = 3;
    health.parseFailures = 4;
    health.queueDepth = 10;
    health.snapshotAvailable = false;
    health.storageAvailable = true;
    health.wfpAvailable = true;
    health.hotFlowCount = 2;
    health.hotTargetCount = 9;
    health.liveApplicationCount = UINT64_MAX;

    ProcessIdentity chat{4321,
                         800,
                         IdentityStatus::ok,
                         ProcessKey{4321, utc_base - 500000000},
                         IdentityStatus::ok,
                         ProcessKey{800, utc_base - 900000000},
                         IdentityField::read(L"C:\\Programme\\Zo\u00eb\\Chat.exe"),
                         IdentityField::read(L"DESKTOP-7\\Zo\u00eb"),
                         IdentityField::failed(IdentityStatus::other),
                         IdentityField::read(L"Contoso.Chat_1.0.0.0_x64__8wekyb3d8bbwe"),
                         IdentityField::read(L"Contoso.Chat_8wekyb3d8bbwe"),
                         utc_base + 5};
    ProcessIdentity orphan{77,
                           12,
                           IdentityStatus::access_denied,
                           std::nullopt,
                           IdentityStatus::other,
                           std::nullopt,
                           IdentityField::failed(IdentityStatus::access_denied),
                           IdentityField::failed(IdentityStatus::access_denied),
                           IdentityField::failed(IdentityStatus::other),
                           IdentityField::failed(IdentityStatus::other),
                           IdentityField::failed(IdentityStatus::other),
                           std::nullopt};
    ProcessIdentity early_parent = chat;
    early_parent.pid = 4;
    early_parent.parent_pid = 0;
    early_parent.key = ProcessKey{4, 1};
    early_parent.parent = ProcessKey{0, 0};
    early_parent.image_path = IdentityField::read(L"");
    early_parent.observed_exit_utc_100ns = std::nullopt;
    snapshot.processes = {chat, orphan, early_parent};

    ApplicationDescriptor busy_host;
    busy_host.key = L"file:c:\\windows\\system32\\svchost.exe";
    busy_host.display_name = L"Host Process for Windows Services";
    busy_host.publisher = L"Microsoft Windows";
    busy_host.image_path = L"C:\\Windows\\System32\\svchost.exe";
    busy_host.icon_path = L"C:\\Users\\zo\u00eb\\AppData\\Local\\Vantrel\\Cache\\Icons\\00ff.png";
    busy_host.product_version = L"10.0.22621.1";
    busy_host.signature_status = SignatureStatus::untrusted;
    for (int i = 0; i < 300; ++i) {
        busy_host.services.push_back(L"Service \u00e9 " + std::to_wstring(i));
    }
    ApplicationDescriptor bare;
    bare.key = L"system:kernel";
    fixture.descriptors = {busy_host, bare};
    return fixture;
}

void expect_live_records(const LiveRecords& decoded, const LiveFixture& fixture, bool with_applications,
                         bool with_processes) {
    ASSERT_EQ(decoded.flows.size(), fixture.snapshot.flows.size());
    for (std::size_t i = 0; i < decoded.flows.size(); ++i) {
        const NetworkFlow& flow = fixture.snapshot.flows[i];
        const auto name = fixture.names.names.find(flow.remote);
        const std::optional<std::wstring> remote_name =
            name == fixture.names.names.end() ? std::nullopt : std::optional(name->second);
        EXPECT_TRUE(decoded.flows[i] == expected_flow(flow, remote_name)) << "flow " << i;
    }
    expect_list(decoded.buckets, fixture.snapshot.buckets, expected_bucket);
    expect_list(decoded.applicationAggregates, fixture.snapshot.applicationAggregates, expected_aggregate);
    EXPECT_TRUE(decoded.health == expected_health(fixture.snapshot.health));
    if (with_applications) {
        expect_list(decoded.applications, fixture.descriptors, expected_descriptor);
        EXPECT_EQ(decoded.applications[0].services.size(), max_application_services);
    } else {
        EXPECT_TRUE(decoded.applications.empty());
    }
    if (with_processes) {
        expect_list(decoded.processes, fixture.snapshot.processes, expected_process);
    } else {
        EXPECT_TRUE(decoded.processes.empty());
    }
}

TEST(AgentRoundTripTest, SnapshotComesBackWithEveryRecord) {
    LiveFixture fixture = live_fixture();
    const std::string text = write_snapshot(fixture.snapshot, 42, fixture.descriptors, &fixture.names);
    const SnapshotMessage snapshot = parse_snapshot_message(text);
    EXPECT_EQ(snapshot.messageType, "snapshot");
    EXPECT_EQ(snapshot.sequence, 42u);
    EXPECT_EQ(snapshot.payloadSequence, 42u);
    expect_live_records(snapshot, fixture, true, true);
}

TEST(AgentRoundTripTest, DeltaComesBackWithAndWithoutProcessesAndApplications) {
    LiveFixture fixture = live_fixture();
    std::string text;
    for (const bool processes : {false, true}) {
        for (const bool applications : {false, true}) {
            write_delta(text, fixture.snapshot, 42, 43, fixture.descriptors, &fixture.names, processes, applications);
            const DeltaMessage delta = parse_delta_message(text);
            EXPECT_EQ(delta.sequence, 43u);
            EXPECT_EQ(delta.previousSequence, 42u);
            EXPECT_EQ(delta.payloadSequence, 43u);
            EXPECT_EQ(delta.hasProcesses, processes);
            EXPECT_EQ(delta.hasApplications, applications);
            EXPECT_TRUE(delta.hasBuckets);
            EXPECT_TRUE(delta.hasApplicationAggregates);
            expect_live_records(delta, fixture, applications, processes);
        }
    }
}

// A stored TCP flow of a browser over IPv6, ended, with its visited domains.
HistoryFlowRow history_row(std::int64_t id, std::uint64_t started) {
    HistoryFlowRow row;
    row.id = id;
    row.pid = 6120;
    row.process_start_utc_100ns = utc_base - 7;
    row.application_key = "file:c:\\program files\\browser\\browser.exe";
    row.protocol = 6;
    row.started_utc_100ns = started;
    row.ended_utc_100ns = started + 11;
    row.bytes_sent = UINT64_MAX;
    row.bytes_received = 77;
    row.confidence = 1;
    row.attribution_evidence = 0x17;
    row.last_foreground_state = 2;
    row.foreground_bytes_sent = 10;
    row.foreground_bytes_received = 20;
    row.background_bytes_sent = 30;
    row.background_bytes_received = 40;
    row.unknown_bytes_sent = UINT64_MAX;
    row.unknown_bytes_received = 60;
    row.accessed_domains = {"news.example", "\xe4\xb8\xad\xe6\x96\x87.example", "tab\there"};
    row.local = {6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, 12, 61000};
    row.remote = {6, {0x26, 0x06, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x68, 0x12, 0x1c, 0x2d}, 0, 443};
    return row;
}

TEST(AgentRoundTripTest, HistoryPageComesBackWithItsCursorOrWithout) {
    HistoryFlowRow open = history_row(4242, utc_base - 30);
    open.ended_utc_100ns = std::nullopt;
    open.protocol = 17;
    open.accessed_domains.clear();
    open.local = {4, {192, 168, 178, 20}, 0, 5355};
    open.remote = {4, {224, 0, 0, 252}, 0, 5355};
    const std::vector<HistoryFlowRow> flows{history_row(4300, utc_base), open};
    const std::vector<HistorySessionRow> sessions{{12, utc_base, utc_base + 11, 7, 8, 1, 2, 3, 4, 5, 6}};
    const std::vector<TrafficTrendRow> buckets{{1735693200, 3600, 7, 8}};
    const ApplicationRangeSummary summary{flows[0].application_key, utc_base - 30, utc_base + 11, 7, 8, 2};
    const std::vector<RemoteTargetRow> targets{{flows[0].remote, 2, 7, 8}};

    for (const bool more_rows : {true, false}) {
        const HistoryPage page = parse_history_page(
            write_history_page(2, flows, sessions, buckets, summary, {1, 2}, summary, {3, 4}, targets, more_rows));
        EXPECT_EQ(page.messageType, "historyPage");
        expect_list(page.flows, flows, expected_history_flow);
        EXPECT_EQ(page.hasNextPage, more_rows);
        if (more_rows) {
            EXPECT_EQ(page.nextBeforeUtc100ns, open.started_utc_100ns);
            EXPECT_EQ(page.nextBeforeId, open.id);
        }
    }
}

TEST(AgentRoundTripTest, RecentActivityPageComesBackWithItsCursorOrWithout) {
    const std::vector<RecentActivityRow> items{
        {3100, "file:c:\\program files\\browser\\browser.exe", "C:\\Program Files\\Browser\\browser.exe",
         "Br\xc3\xb6wser \"Nightly\"", "Example Software\\Labs", "131.0", 2, "00ff",
         "C:\\Users\\zo\xc3\xab\\AppData\\Local\\Vantrel\\Data\\HistoryIcons\\00ff.png", utc_base + 3, utc_base + 4,
         UINT64_MAX, 1, UINT64_MAX, 2},
        {3099, "package:Contoso.Sync_8wekyb3d8bbwe", "", "Sync", "", "", 1, "", "", utc_base, std::nullopt, 5, 6, 7,
         8}};
    for (const bool more_rows : {true, false}) {
        const RecentActivityPage page = parse_recent_activity_page(write_recent_activity_page(2, items, more_rows));
        expect_list(page.items, items, expected_recent_item);
        EXPECT_EQ(page.hasNextPage, more_rows);
        if (more_rows) {
            EXPECT_EQ(page.nextBeforeUtc100ns, items.back().started_utc_100ns);
            EXPECT_EQ(page.nextBeforeId, items.back().id);
        }
    }
    const RecentActivityPage empty = parse_recent_activity_page(write_recent_activity_page(2, {}, true));
    EXPECT_TRUE(empty.items.empty());
    EXPECT_FALSE(empty.hasNextPage);
}

// A blocked browser towards an IPv4 and an IPv6 address, and a failed package policy.
std::vector<NetworkPolicy> policies() {
    NetworkPolicy v4_target;
    v4_target.policy_id = "vantrel-application-1469598103934665603";
    v4_target.scope = PolicyScope::target;
    v4_target.application_key = "file:c:\\program files\\browser\\browser.exe";
    v4_target.display_name = "Br\xc3\xb6wser \"Nightly\"";
    v4_target.target_family = 4;
    v4_target.target_address = {203, 0, 113, 7};
    v4_target.desired_state = true;
    v4_target.created_utc_100ns = utc_base;
    v4_target.updated_utc_100ns = utc_base + 1;
    v4_target.source_surface = "win32-ui-main";
    v4_target.enforcement_state = EnforcementState::enforced;
    v4_target.last_attempt_utc_100ns = utc_base + 2;
    v4_target.filter_count = 4;
    v4_target.subjects = {
        {0, "c:\\program files\\browser\\browser.exe", "C:\\Program Files\\Browser\\browser.exe"},
        {0, "c:\\program files\\browser\\crash handler.exe", "C:\\Program Files\\Browser\\Crash Handler.exe"}};
    NetworkPolicy v6_target = v4_target;
    v6_target.policy_id = "p-v6";
    v6_target.target_family = 6;
    v6_target.target_address = {0x26, 0x06, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x68, 0x12, 0x1c, 0x2d};
    v6_target.desired_state = false;
    v6_target.enforcement_state = EnforcementState::removing;
    v6_target.subjects.clear();
    NetworkPolicy failed;
    failed.policy_id = "p-package";
    failed.scope = PolicyScope::executable;
    failed.application_key = "package:Contoso.Sync_8wekyb3d8bbwe";
    failed.desired_state = true;
    failed.enforcement_state = EnforcementState::failed;
    failed.last_error_code = UINT32_MAX;
    failed.last_error_message = "Der Filter wurde nicht hinzugef\xc3\xbcgt.\r\n";
    failed.filter_count = UINT32_MAX;
    failed.subjects = {{0, "c:\\sync\\sync.exe", "C:\\Sync\\Sync.exe"}};
    return {v4_target, v6_target, failed};
}

TEST(AgentRoundTripTest, PolicySnapshotAndOperationResultsComeBackWithTheirSubjects) {
    const std::vector<NetworkPolicy> sources = policies();
    const NetworkPolicySnapshot snapshot =
        parse_policy_snapshot(write_network_policy_snapshot(2, sources, UINT32_MAX, 1753));
    expect_list(snapshot.policies, sources, expected_policy);
    EXPECT_EQ(snapshot.actualFilterCount, UINT32_MAX);
    EXPECT_EQ(snapshot.inspectionErrorCode, 1753u);

    const NetworkPolicyOperationResult applied = parse_policy_operation_result(
        write_network_policy_operation_result(2, "req-\xce\xb1/1", sources[0], "", "", false));
    EXPECT_EQ(applied.requestId, "req-\xce\xb1/1");
    EXPECT_TRUE(applied.hasPolicy);
    EXPECT_TRUE(applied.policy == expected_policy(sources[0]));
    EXPECT_EQ(applied.errorCode, "");
    EXPECT_EQ(applied.errorMessage, "");
    EXPECT_FALSE(applied.retryable);

    const NetworkPolicyOperationResult refused = parse_policy_operation_result(write_network_policy_operation_result(
        2, "r-8", std::nullopt, network_policy_unavailable_code, "The WFP engine stopped.", true));
    EXPECT_FALSE(refused.hasPolicy);
    EXPECT_TRUE(refused.policy == NetworkPolicyRecord{});
    EXPECT_EQ(refused.errorCode, "networkPolicyUnavailable");
    EXPECT_EQ(refused.errorMessage, "The WFP engine stopped.");
    EXPECT_TRUE(refused.retryable);
}

TEST(AgentRoundTripTest, ProcessModulesComeBackInOrderOrWithTheirError) {
    ProcessModuleList list;
    list.captured_utc_100ns = utc_base + 9;
    list.modules = {{L"browser.exe", L"C:\\Program Files\\Browser\\browser.exe", 0x140000000, UINT32_MAX, true},
                    {L"\u4E2D\u6587.dll", L"C:\\Program Files\\Browser\\\u4E2D\u6587.dll", UINT64_MAX, 1, false},
                    {L"ntdll.dll", L"C:\\Windows\\System32\\ntdll.dll", 0x7ffb00000000, 2162688, false}};
    const ProcessModuleSnapshot snapshot =
        parse_process_module_snapshot(write_process_module_snapshot(2, UINT32_MAX, utc_base - 7, list));
    EXPECT_EQ(snapshot.processId, UINT32_MAX);
    EXPECT_EQ(snapshot.creationTime100ns, utc_base - 7);
    EXPECT_EQ(snapshot.capturedUtc100ns, utc_base + 9);
    EXPECT_EQ(snapshot.errorCode, "");
    expect_list(snapshot.modules, list.modules, expected_module);

    const ProcessModuleSnapshot denied =
        parse_process_module_snapshot(write_process_module_snapshot(2, 4321, 7, module_list_error(5, 9)));
    EXPECT_EQ(denied.errorCode, "accessDenied");
    EXPECT_EQ(denied.errorMessage, "Windows denied access to the process modules.");
    EXPECT_TRUE(denied.modules.empty());
}

TEST(AgentRoundTripTest, HelloComesBackForBothModes) {
    const HelloMessage live = parse_hello_message(write_hello(41, true, false));
    EXPECT_EQ(live.messageType, "hello");
    EXPECT_EQ(live.sequence, 41u);
    EXPECT_EQ(live.selectedVersion, 1u);
    EXPECT_EQ(live.agentVersion, "1.0.3");
    EXPECT_TRUE(live.elevated);
    EXPECT_FALSE(parse_hello_message(write_hello(1, false, true)).elevated);
}

TEST(AgentRoundTripTest, StorageStatusComesBackWithItsReasonAndItsSalvageOrWithout) {
    const SalvageReport salvage{L"C:\\Users\\\u00e9\\AppData\\Local\\Vantrel\\Data\\vantrel.db.corrupt-1", 60077, 214,
                                utc_base + 5};
    const StorageStatus failing = parse_storage_status(
        write_storage_status(7, "s-1", 7, 4096, 512, "storageUnavailable", "database or disk is full", salvage));
    EXPECT_EQ(std::tie(failing.sequence, failing.requestId, failing.retentionDays, failing.databaseBytes,
                       failing.cacheBytes, failing.errorCode, failing.errorMessage),
              std::make_tuple(7ull, std::string("s-1"), 7u, 4096ull, 512ull, std::string(storage_unavailable_code),
                              std::string("database or disk is full")));
    EXPECT_EQ(failing.salvage, (StorageSalvageRecord{utf8(salvage.backup.wstring()), 60077, 214, utc_base + 5}));

    const StorageStatus preparing = parse_storage_status(
        write_storage_status(8, "s-2", 30, 0, 0, "historyPreparing",
                             "The history is being prepared: rebuilding summaries (40%)", std::nullopt));
    EXPECT_EQ(preparing.errorCode, history_preparing_code);
    EXPECT_EQ(preparing.errorMessage, "The history is being prepared: rebuilding summaries (40%)");
    EXPECT_FALSE(preparing.salvage);

    const SalvageReport unreadable{
        L"C:\\Data\\vantrel.db.corrupt-2", 0, 0, utc_base + 6, true, "SQLite recovery failed: file is not a database"};
    const StorageStatus lost = parse_storage_status(write_storage_status(9, "s-3", 30, 0, 0, "", "", unreadable));
    EXPECT_EQ(lost.salvage, (StorageSalvageRecord{"C:\\Data\\vantrel.db.corrupt-2", 0, 0, utc_base + 6, true,
                                                  "SQLite recovery failed: file is not a database"}));
}

TEST(AgentRoundTripTest, AgentRefusalsReachTheUserInTheAgentsWords) {
    const std::string diagnostic =
        write_error(1, network_policy_unavailable_error.code, network_policy_unavailable_error.message,
                    network_policy_unavailable_error.retryable);
    try {
        parse_policy_snapshot(diagnostic);
        FAIL() << "decoded";
    } catch (const AgentError& error) {
        EXPECT_STREQ(error.what(), "Network policy management is unavailable in diagnostic mode.");
        EXPECT_EQ(error.code(), "networkPolicyUnavailable");
        EXPECT_FALSE(error.retryable());
    }

    const std::string history_failure = write_error(2, history_unavailable_code, "database is locked", true);
    try {
        parse_history_page(history_failure);
        FAIL() << "decoded";
    } catch (const AgentError& error) {
        EXPECT_STREQ(error.what(), "database is locked");
        EXPECT_EQ(error.code(), "historyUnavailable");
        EXPECT_TRUE(error.retryable());
    }
    EXPECT_EQ(peek_message_type(history_failure).messageType, "error");
}

TEST(AgentRoundTripTest, TheAgentsGoldenTextsDecode) {
    using vantrel::testing::read_golden_file;
    EXPECT_EQ(parse_hello_message(read_golden_file("hello.json")).sequence, 41u);
    EXPECT_TRUE(parse_hello_message(read_golden_file("hello-diagnostic.json")).agentVersion == "1.0.3");
    const SnapshotMessage snapshot = parse_snapshot_message(read_golden_file("snapshot.json"));
    EXPECT_EQ(snapshot.flows.size(), 2u);
    EXPECT_EQ(snapshot.flows[0].remote.addressName, "chat.example");
    EXPECT_EQ(snapshot.processes.size(), 1u);
    const DeltaMessage delta = parse_delta_message(read_golden_file("delta.json"));
    EXPECT_EQ(delta.previousSequence, 42u);
    EXPECT_EQ(delta.applications.size(), 2u);
    EXPECT_EQ(parse_history_page(read_golden_file("history-page.json")).nextBeforeId, 4999);
    EXPECT_EQ(parse_recent_activity_page(read_golden_file("recent-activity-page.json")).items.size(), 2u);
    EXPECT_EQ(parse_policy_snapshot(read_golden_file("network-policy-snapshot.json")).policies.size(), 2u);
    EXPECT_EQ(parse_policy_operation_result(read_golden_file("network-policy-operation-result.json")).policy.policyId,
              "p-6");
    EXPECT_EQ(parse_process_module_snapshot(read_golden_file("process-module-snapshot.json")).modules.size(), 2u);
    EXPECT_EQ(peek_message_type(read_golden_file("storage-status.json")).sequence, UINT64_MAX);
    const StorageStatus salvaged = parse_storage_status(read_golden_file("storage-status-salvage.json"));
    EXPECT_EQ(salvaged.errorMessage, "database or disk is full");
    ASSERT_TRUE(salvaged.salvage);
    EXPECT_EQ(salvaged.salvage->rowsLeftOut, 12u);
    EXPECT_FALSE(salvaged.salvage->rowsUnreadable);
    const StorageStatus unreadable = parse_storage_status(read_golden_file("storage-status-salvage-unreadable.json"));
    ASSERT_TRUE(unreadable.salvage);
    EXPECT_TRUE(unreadable.salvage->rowsUnreadable);
    EXPECT_EQ(unreadable.salvage->failure, "SQLite recovery failed: file is not a database");
    try {
        parse_recent_activity_page(read_golden_file("error.json"));
        FAIL() << "decoded";
    } catch (const AgentError& error) {
        EXPECT_EQ(std::string(error.what()).substr(0, 9), "database ");
        EXPECT_EQ(error.code(), "historyUnavailable");
    }
}

}  // namespace
}  // namespace vantrel::client
