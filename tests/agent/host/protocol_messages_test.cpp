#include "agent/host/protocol_messages.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host/golden_file.h"

namespace vantrel {
namespace {

using namespace std::string_view_literals;
using testing::read_golden_file;

TEST(ProtocolMessagesTest, HelloOmitsTheDiagnosticKeyOutsideDiagnosticModes) {
    EXPECT_EQ(write_hello(41, true, false), read_golden_file("hello.json"));
}

TEST(ProtocolMessagesTest, HelloOfADiagnosticModeCarriesTheDiagnosticKey) {
    EXPECT_EQ(write_hello(1, false, true), read_golden_file("hello-diagnostic.json"));
}

TEST(ProtocolMessagesTest, ErrorEscapesItsUtf8MessageByTheProtocolTable) {
    const std::string_view message =
        "database \"C:\\ProgramData\\Vantrel\\history.db\" is locked/busy\n\t\x0b\x1f\x7f\xc3\xa9\r\b\f\0"sv;
    EXPECT_EQ(write_error(2, history_unavailable_code, message, true), read_golden_file("error.json"));
}

TEST(ProtocolMessagesTest, StorageStatusPrintsFullWidthNumbersAndEmptyTexts) {
    EXPECT_EQ(write_storage_status(UINT64_MAX, "req-7/\xce\xb1", UINT32_MAX, UINT64_MAX, 0, "", "", std::nullopt),
              read_golden_file("storage-status.json"));
}

TEST(ProtocolMessagesTest, StorageStatusCarriesTheLatestSalvageAfterItsError) {
    const SalvageReport salvage{
        L"C:\\Users\\\u00e9\\AppData\\Local\\Vantrel\\Data\\vantrel.db.corrupt-133500000000000000", UINT64_MAX, 12,
        133500000012345678};
    EXPECT_EQ(write_storage_status(2, "s-1", 30, 4096, 0, "storageUnavailable", "database or disk is full", salvage),
              read_golden_file("storage-status-salvage.json"));
}

// A damaged file of which nothing could be read: the record says so and why, its counts 0.
TEST(ProtocolMessagesTest, StorageStatusSaysWhenASalvageCouldReadNothingAndWhy) {
    SalvageReport salvage{L"C:\\Users\\user\\AppData\\Local\\Vantrel\\Data\\vantrel.db.corrupt-133500000000000000", 0,
                          0, 133500000012345678};
    salvage.rows_unreadable = true;
    salvage.failure = "SQLite recovery failed: file is not a database";
    EXPECT_EQ(write_storage_status(2, "s-2", 30, 4096, 0, "", "", salvage),
              read_golden_file("storage-status-salvage-unreadable.json"));
}

TEST(ProtocolMessagesTest, FixedErrorRepliesKeepTheirTexts) {
    EXPECT_EQ(write_error(1, incompatible_protocol_error.code, incompatible_protocol_error.message,
                          incompatible_protocol_error.retryable),
              "{\"protocolVersion\":1,\"messageType\":\"error\",\"sequence\":1,\"payload\":{\"code\":"
              "\"incompatibleProtocol\",\"message\":\"The client and Agent do not share a supported protocol "
              "version.\",\"retryable\":false}}");
}

TEST(ProtocolMessagesTest, ProcessModuleSnapshotRepeatsTheRequestAndListsModulesInOrder) {
    ProcessModuleList list;
    list.captured_utc_100ns = 133000000012345678;
    list.modules = {
        {L"Chat.exe", L"C:\\Apps\\Chat.exe", 0x7ff6a0000000, UINT32_MAX, true},
        {L"\u00dcbersetzer.dll", L"C:\\Apps\\\u00dcbersetzer.dll", UINT64_MAX, 2019328, false},
    };
    EXPECT_EQ(write_process_module_snapshot(2, 4321, 133000000000000000, list),
              read_golden_file("process-module-snapshot.json"));
}

TEST(ProtocolMessagesTest, FailedModuleCaptureHasItsErrorAndNoModules) {
    EXPECT_EQ(write_process_module_snapshot(2, 4321, 7, module_list_error(5, 133000000012345678)),
              R"({"protocolVersion":1,"messageType":"processModuleSnapshot","sequence":2,"payload":{"processId":4321,)"
              R"("creationTime100ns":7,"capturedUtc100ns":133000000012345678,"errorCode":"accessDenied",)"
              R"("errorMessage":"Windows denied access to the process modules.","modules":[]}})");
}

NetworkPolicy target_policy() {
    return {"0f3c2a9e-1b7d-4c55-9a61-2f0e8d4b7c10",
            PolicyScope::target,
            "file:c:\\apps\\chat.exe",
            "Chat \"Beta\" \xc3\xa9/\xc3\xbc",
            4,
            {192, 168, 1, 10},
            true,
            133000000000000000,
            133000000050000000,
            "liveView",
            EnforcementState::enforced,
            0,
            "",
            133000000050000001,
            2,
            {{0, "c:\\apps\\chat.exe", "C:\\Apps\\Chat.exe"},
             {0, "c:\\apps\\chat-helper.exe", "C:\\Apps\\Chat-Helper.exe"}}};
}

NetworkPolicy failed_policy_without_target() {
    return {"p-2",
            PolicyScope::application,
            "file:c:\\tools\\sync.exe",
            "",
            0,
            {},
            true,
            1,
            2,
            "",
            EnforcementState::failed,
            0x80320009,
            "The filter could not be added.\r\n",
            3,
            0,
            {{0, "c:\\tools\\sync.exe", "C:\\Tools\\Sync.exe"}}};
}

TEST(ProtocolMessagesTest, NetworkPolicySnapshotWritesTargetsAndTheirAbsence) {
    const std::vector<NetworkPolicy> policies{target_policy(), failed_policy_without_target()};
    EXPECT_EQ(write_network_policy_snapshot(2, policies, 2, 0), read_golden_file("network-policy-snapshot.json"));
    EXPECT_EQ(write_network_policy_snapshot(2, {}, 0, 1753),
              R"({"protocolVersion":1,"messageType":"networkPolicySnapshot","sequence":2,"payload":{"policies":[],)"
              R"("actualFilterCount":0,"inspectionErrorCode":1753}})");
}

TEST(ProtocolMessagesTest, NetworkPolicyOperationResultCarriesThePolicyOrNull) {
    const NetworkPolicy policy{"p-6",
                               PolicyScope::target,
                               "file:c:\\apps\\chat.exe",
                               "Chat",
                               6,
                               {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff},
                               true,
                               10,
                               11,
                               "history",
                               EnforcementState::applying,
                               0,
                               "",
                               0,
                               0,
                               {}};
    EXPECT_EQ(write_network_policy_operation_result(2, "r-\"7\"", policy, "", "", false),
              read_golden_file("network-policy-operation-result.json"));
    EXPECT_EQ(write_network_policy_operation_result(2, "", std::nullopt, network_policy_unavailable_code,
                                                    "The WFP engine stopped.", true),
              R"({"protocolVersion":1,"messageType":"networkPolicyOperationResult","sequence":2,"payload":{)"
              R"("requestId":"","policy":null,"errorCode":"networkPolicyUnavailable",)"
              R"("errorMessage":"The WFP engine stopped.","retryable":true}})");
}

class FixedRemoteNames : public RemoteNameLookup {
public:
    std::optional<std::wstring> lookup(const Endpoint& remote) override {
        const auto found = names.find(remote);
        return found == names.end() ? std::nullopt : std::optional(found->second);
    }

    std::map<Endpoint, std::wstring> names;
};

constexpr std::uint64_t utc_base = 133500000000000000;

// One of everything the live pipe writes, with texts that need escaping and converting.
CollectorSnapshot live_snapshot() {
    CollectorSnapshot snapshot;
    NetworkFlow closed;
    closed.id = 3;
    closed.process = {4321, utc_base - 500000000};
    closed.application = L"file:c:\\apps\\chat.exe";
    closed.local = make_ipv6_endpoint({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 7, 52000);
    closed.remote = make_ipv6_endpoint({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0xbc}, 0, 443);
    closed.protocol = protocol_tcp;
    closed.tcpState = 11;
    closed.confidence = 2;
    closed.startedTicks = -120;
    closed.lastActivityTicks = 9000000;
    closed.endedTicks = 9000001;
    closed.bytesSent = 1200;
    closed.bytesReceived = UINT64_MAX;
    closed.missingStart = true;
    closed.startedUtc100ns = utc_base;
    closed.lastActivityUtc100ns = utc_base + 90000000;
    closed.endedUtc100ns = utc_base + 90000001;
    closed.lastForegroundState = foreground_background;
    closed.foregroundBytesSent = 200;
    closed.foregroundBytesReceived = 300;
    closed.backgroundBytesSent = 1000;
    closed.backgroundBytesReceived = UINT64_MAX - 300;
    closed.aggregateCount = 1;
    closed.attributionEvidence = evidence_kernel_event | evidence_image_path | evidence_wfp_identity;
    closed.accessedDomains = {L"chat.example", L"m\u00fcnchen.example"};

    NetworkFlow open;
    open.id = 4;
    open.process = {77, 0};
    open.application = L"process:77:unknown-start";
    open.local = make_ipv4_endpoint({10, 0, 0, 5}, 5353);
    open.remote = make_ipv4_endpoint({224, 0, 0, 251}, 5353);
    open.protocol = protocol_udp;
    open.startedTicks = 5;
    open.lastActivityTicks = 6;
    open.bytesSent = 80;
    open.startedUtc100ns = utc_base + 1;
    open.lastActivityUtc100ns = utc_base + 2;
    open.unknownBytesSent = 80;
    open.missingEnd = true;
    open.aggregateCount = 3;
    snapshot.flows = {closed, open};

    ActivitySession session;
    session.id = 9;
    session.application = closed.application;
    session.startedTicks = -120;
    session.lastActivityTicks = 9000000;
    session.bytesSent = 1200;
    session.bytesReceived = 4000;
    session.startedUtc100ns = utc_base;
    session.lastActivityUtc100ns = utc_base + 90000000;
    session.foregroundBytesSent = 200;
    session.foregroundBytesReceived = 300;
    session.backgroundBytesSent = 1000;
    session.backgroundBytesReceived = 3700;
    ActivitySession ended = session;
    ended.id = 10;
    ended.application = L"system:kernel";
    ended.endedTicks = 9000001;
    ended.endedUtc100ns = utc_base + 90000001;
    snapshot.sessions = {session, ended};

    TrafficBucket bucket;
    bucket.application = closed.application;
    bucket.utcSecond = unix_second(utc_base);
    bucket.bytesSent = 1200;
    bucket.bytesReceived = 4000;
    bucket.unknownBytesSent = 1;
    bucket.unknownBytesReceived = 2;
    snapshot.buckets = {bucket};

    snapshot.applicationAggregates = {{closed.application, utc_base, utc_base + 90000001, 1200, 4000}};

    CollectorHealth& health = snapshot.health;
    health.etwActive = true;
    health.inputEvents = 100000;
    health.duplicateEvents = 2;
    health.droppedEvents = 3;
    health.parseFailures = 4;
    health.unsupportedEvents = 5;
    health.etwEventsLost = 6;
    health.etwBuffersLost = 7;
    health.etwFailures = 8;
    health.etwRestartAttempts = 9;
    health.lastEtwFailureUtc100ns = utc_base - 1;
    health.queueDepth = 10;
    health.queuePeak = 11;
    health.lastSnapshotUtc100ns = utc_base + 3;
    health.snapshotFailures = 12;
    health.snapshotAvailable = true;
    health.storageAvailable = false;
    health.wfpAvailable = true;
    health.wfpEventCollectionEnabled = false;
    health.wfpEvents = 13;
    health.wfpMatches = 14;
    health.wfpAmbiguous = 15;
    health.wfpUnmatched = 16;
    health.wfpConflicts = 17;
    health.hotFlowCount = 2;
    health.hotTargetCount = 0;
    health.liveApplicationCount = UINT64_MAX;

    snapshot.processes = {{4321, 800, IdentityStatus::ok, ProcessKey{4321, utc_base - 500000000}, IdentityStatus::ok,
                           ProcessKey{800, utc_base - 900000000}, IdentityField::read(L"C:\\Apps\\Chat.exe"),
                           IdentityField::read(L"DESKTOP-7\\Zo\u00eb"), IdentityField::failed(IdentityStatus::other),
                           IdentityField::failed(IdentityStatus::other), IdentityField::failed(IdentityStatus::other),
                           std::nullopt}};
    return snapshot;
}

std::vector<ApplicationDescriptor> live_descriptors() {
    ApplicationDescriptor chat;
    chat.key = L"file:c:\\apps\\chat.exe";
    chat.display_name = L"Chat \"Beta\"";
    chat.publisher = L"Contoso Ltd.";
    chat.image_path = L"C:\\Apps\\Chat.exe";
    chat.icon_path = L"C:\\Users\\zo\u00eb\\AppData\\Local\\Vantrel\\Cache\\Icons\\00ff.png";
    chat.product_version = L"2.4.1";
    chat.signature_status = SignatureStatus::trusted;
    chat.metadata_resolved = true;
    ApplicationDescriptor host;
    host.key = L"file:c:\\windows\\system32\\svchost.exe";
    host.display_name = L"Host Process for Windows Services";
    host.publisher = L"Microsoft Windows";
    host.image_path = L"C:\\Windows\\System32\\svchost.exe";
    host.signature_status = SignatureStatus::untrusted;
    host.services = {L"DNS Client", L"Network Location Awareness"};
    return {chat, host};
}

TEST(ProtocolMessagesTest, SnapshotWritesEveryRecordWithResolvedRemoteNames) {
    const CollectorSnapshot snapshot = live_snapshot();
    FixedRemoteNames names;
    names.names[snapshot.flows[0].remote] = L"chat.example";
    EXPECT_EQ(write_snapshot(snapshot, 42, live_descriptors(), &names), read_golden_file("snapshot.json"));
}

TEST(ProtocolMessagesTest, DeltaCarriesApplicationsAndProcessesOnlyWhenAsked) {
    const CollectorSnapshot snapshot = live_snapshot();
    const std::vector<ApplicationDescriptor> descriptors = live_descriptors();
    std::string delta;  // one buffer for every delta, as the live stream keeps it
    write_delta(delta, snapshot, 42, 43, descriptors, nullptr, true, true);
    EXPECT_EQ(delta, read_golden_file("delta.json"));

    CollectorSnapshot quiet;
    quiet.health.etwActive = true;
    const std::string expected_prefix =
        R"({"protocolVersion":1,"messageType":"delta","sequence":44,"payload":{"previousSequence":43,"sequence":44,)"
        R"("flows":[],"sessions":[],"buckets":[],"applicationAggregates":[],"health":{"etwActive":true,)";
    write_delta(delta, quiet, 43, 44, descriptors, nullptr, false, false);
    const std::string bare = delta;
    EXPECT_TRUE(bare.starts_with(expected_prefix)) << bare;
    EXPECT_TRUE(bare.ends_with(R"("liveApplicationCount":0}}})")) << bare;
    EXPECT_EQ(bare.find("\"applications\""), std::string::npos);
    EXPECT_EQ(bare.find("\"processes\""), std::string::npos);

    write_delta(delta, quiet, 43, 44, descriptors, nullptr, true, false);
    const std::string processes_only = delta;
    EXPECT_TRUE(processes_only.ends_with(R"("liveApplicationCount":0},"processes":[]}})")) << processes_only;
}

std::vector<RecentActivityRow> recent_rows() {
    return {{901, "file:c:\\apps\\chat.exe", "C:\\Apps\\Chat.exe", "Chat \"Beta\"", "Contoso Ltd.", "2.4.1", 0,
             "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
             "C:\\ProgramData\\Vantrel\\HistoryIcons\\9f86d081.png", utc_base, std::nullopt, 1200, 4000, 3, 5},
            {880, "system:kernel", "", "", "", "", 3, "", "", utc_base - 7, utc_base - 1, 0, UINT64_MAX, 0, 1}};
}

TEST(ProtocolMessagesTest, RecentActivityPageNamesItsLastItemWhenMoreRowsExist) {
    EXPECT_EQ(write_recent_activity_page(2, recent_rows(), true), read_golden_file("recent-activity-page.json"));
}

TEST(ProtocolMessagesTest, PageCursorIsNullWithoutMoreRowsOrWithoutRows) {
    const std::string full_page = write_recent_activity_page(2, recent_rows(), false);
    EXPECT_TRUE(full_page.ends_with(R"(],"nextBeforeUtc100ns":null,"nextBeforeId":null}})")) << full_page;
    EXPECT_EQ(write_recent_activity_page(2, {}, true),
              R"({"protocolVersion":1,"messageType":"recentActivityPage","sequence":2,"payload":{"items":[],)"
              R"("nextBeforeUtc100ns":null,"nextBeforeId":null}})");
}

TEST(ProtocolMessagesTest, HistoryPageWritesStoredRowsAndItsSummary) {
    HistoryFlowRow tcp;
    tcp.id = 5001;
    tcp.pid = 4321;
    tcp.process_start_utc_100ns = utc_base - 500000000;
    tcp.application_key = "file:c:\\apps\\chat.exe";
    tcp.protocol = 6;
    tcp.started_utc_100ns = utc_base;
    tcp.ended_utc_100ns = utc_base + 90000001;
    tcp.bytes_sent = 1200;
    tcp.bytes_received = 4000;
    tcp.confidence = 2;
    tcp.attribution_evidence = 0x2d;
    tcp.last_foreground_state = 1;
    tcp.foreground_bytes_sent = 1200;
    tcp.foreground_bytes_received = 4000;
    tcp.accessed_domains = {"chat.example", "m\xc3\xbcnchen.example", "a\"b\\c"};
    tcp.local = {4, {10, 0, 0, 5}, 0, 52000};
    tcp.remote = {6, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0xbc}, 3, 443};
    HistoryFlowRow udp;
    udp.id = 4999;
    udp.pid = 4321;
    udp.protocol = 17;
    udp.started_utc_100ns = utc_base - 20;
    udp.unknown_bytes_sent = 80;
    udp.unknown_bytes_received = UINT64_MAX;
    udp.bytes_sent = 80;
    udp.bytes_received = UINT64_MAX;
    udp.local = {4, {0, 0, 0, 0}, 0, 5353};
    udp.remote = {4, {224, 0, 0, 251}, 0, 5353};
    const std::vector<HistoryFlowRow> flows{tcp, udp};
    const std::vector<HistorySessionRow> sessions{
        {77, utc_base, std::nullopt, 1280, 4000, 1200, 4000, 0, 0, 80, 0},
        {76, utc_base - 900000000, utc_base - 800000000, 1, 2, 0, 0, 1, 2, 0, 0},
    };
    const std::vector<TrafficTrendRow> buckets{{1735689600, 900, 1280, 4000}, {1735690500, 900, 0, 17}};
    const ApplicationRangeSummary all_time{
        "file:c:\\apps\\chat.exe", utc_base - 900000000, utc_base + 90000001, 9, 9, 12};
    const TrafficTotals today{1280, 4000};
    const ApplicationRangeSummary range{"file:c:\\apps\\chat.exe", utc_base - 20, utc_base + 90000001, 1280, 4000, 2};
    const TrafficTotals range_totals{1281, 4002};
    const std::vector<RemoteTargetRow> targets{
        {{6, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0xbc}, 3, 0}, 1, 1200, 4000},
        {{4, {224, 0, 0, 251}, 0, 0}, 1, 80, UINT64_MAX},
    };
    EXPECT_EQ(write_history_page(2, flows, sessions, buckets, all_time, today, range, range_totals, targets, true),
              read_golden_file("history-page.json"));
}

}  // namespace
}  // namespace vantrel
