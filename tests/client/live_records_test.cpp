#include "client/live_records.h"

#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "client/agent_messages.h"
#include "client/decoding_test_support.h"

namespace vantrel::client {
namespace {

using testing::at_byte;
using testing::envelope;
using testing::error_text;
using testing::joined;
using testing::json_array;
using testing::no_error;
using testing::with;

// One record of each kind, valid as it stands, with members the desktop skips; the tests
// change one member at a time.
const std::string valid_flow =
    R"({"id":3,"process":{"processId":4321,"creationTime100ns":7,"extra":1},"application":{"value":"file:c:\\a.exe"},)"
    R"("local":{"family":4,"addressHex":"0a000005","scopeId":0,"port":52000,"addressName":null},)"
    R"("remote":{"family":6,"addressHex":"20010db8000000000000000000000abc","scopeId":9,"port":443,"addressName":"x"},)"
    R"("protocol":6,"startedTicks":-120,"startedUtc100ns":1,"lastActivityUtc100ns":2,"endedUtc100ns":null,)"
    R"("bytesSent":5,"bytesReceived":18446744073709551615,"lastForegroundState":1,"accessedDomains":["d"]})";
const std::string valid_bucket =
    R"({"application":{"value":"a"},"utcSecond":1735689600,"bytesSent":1,"bytesReceived":2,"unknownBytesSent":0})";
const std::string valid_aggregate =
    R"({"application":{"value":"a"},"firstObservedUtc100ns":1,"lastObservedUtc100ns":2,"bytesSent":3,"bytesReceived":4})";
const std::string valid_descriptor =
    R"({"key":{"value":"a"},"displayName":"A","publisher":"P","imagePath":"C:\\a.exe","iconPath":"",)"
    R"("productVersion":"1.0","signatureStatus":1,"services":["Dnscache"]})";
const std::string valid_process =
    R"({"processId":10,"parentProcessId":4,"creationTime100ns":100,"parent":null,"application":{"value":"a"},)"
    R"("imagePath":null,"userName":"DESKTOP\\Zo\u00eb","packageFullName":null,"packageFamilyName":"F",)"
    R"("identityStatus":1,"parentStatus":3,"observedExitUtc100ns":null})";

// A delta whose payload holds `members` after its sequence.
std::string delta_with(std::string_view members) {
    return envelope("delta", 8, joined({R"({"sequence":8)", members.empty() ? "" : ",", members, "}"}));
}

DeltaMessage decode_delta_with(std::string_view members) {
    return parse_delta_message(delta_with(members));
}

TEST(LiveRecordsTest, FlowMembersLandInTheirFields) {
    const DeltaMessage open = decode_delta_with(R"("flows":[)" + valid_flow + "]");
    ASSERT_EQ(open.flows.size(), 1u);
    const FlowRecord& flow = open.flows[0];
    EXPECT_EQ(flow.id, 3u);
    EXPECT_EQ(flow.processId, 4321u);
    EXPECT_EQ(flow.creationTime100ns, 7u);
    EXPECT_EQ(flow.application, "file:c:\\a.exe");
    EXPECT_EQ(flow.local, (EndpointRecord{4, "0a000005", 0, 52000, ""}));
    EXPECT_EQ(flow.remote, (EndpointRecord{6, "20010db8000000000000000000000abc", 9, 443, "x"}));
    EXPECT_EQ(flow.protocol, 6u);
    EXPECT_EQ(flow.startedUtc100ns, 1u);
    EXPECT_EQ(flow.lastActivityUtc100ns, 2u);
    EXPECT_EQ(flow.endedUtc100ns, std::nullopt);
    EXPECT_EQ(flow.bytesSent, 5u);
    EXPECT_EQ(flow.bytesReceived, UINT64_MAX);
    EXPECT_EQ(flow.aggregateCount, 1u);
    EXPECT_EQ(flow.lastForegroundState, 1u);

    const std::string ended = with(valid_flow, R"("endedUtc100ns":null)", R"("endedUtc100ns":9,"aggregateCount":3)");
    const DeltaMessage closed = decode_delta_with(R"("flows":[)" + ended + "]");
    EXPECT_EQ(closed.flows[0].endedUtc100ns, 9u);
    EXPECT_EQ(closed.flows[0].aggregateCount, 3u);
}

TEST(LiveRecordsTest, RecordsWithoutTheirIdentityOrOfTheWrongKindAreRefused) {
    const std::string local_v4 = R"("family":4,"addressHex":"0a000005")";
    const std::string services_256 = json_array(R"("s")", max_application_services);
    const std::string services_257 = json_array(R"("s")", max_application_services + 1);
    const struct {
        std::string members;
        std::string expected;
        std::string_view fails_after = {};  // for positioned errors: the text before the offending byte
    } cases[] = {
        {R"("flows":[)" + with(valid_flow, R"("id":3,)", "") + "]", "Flow identity is incomplete"},
        {R"("flows":[)" + with(valid_flow, R"("id":3)", R"("id":0)") + "]", "Flow identity is incomplete"},
        {R"("flows":[)" + with(valid_flow, R"({"value":"file:c:\\a.exe"})", R"({"value":""})") + "]",
         "Flow identity is incomplete"},
        {R"("flows":[)" + with(valid_flow, R"({"value":"file:c:\\a.exe"})", R"({"name":"x"})") + "]",
         "Flow identity is incomplete"},
        {R"("flows":[)" + with(valid_flow, R"({"value":"file:c:\\a.exe"})", "null") + "]", "Unexpected JSON token",
         R"("application":)"},
        {R"("flows":[)" + with(valid_flow, R"({"processId":4321,"creationTime100ns":7,"extra":1})", "null") + "]",
         "Unexpected JSON token", R"("process":)"},
        {R"("flows":[)" + with(valid_flow, local_v4, R"("family":4,"addressHex":"20010db8000000000000000000000abc")") +
             "]",
         "Endpoint address does not match its family"},
        {R"("flows":[)" + with(valid_flow, local_v4, R"("family":5,"addressHex":"0a000005")") + "]",
         "Endpoint address does not match its family"},
        {R"("flows":[)" + with(valid_flow, local_v4, R"("family":6,"addressHex":"0a000005")") + "]",
         "Endpoint address does not match its family"},
        {R"("flows":[)" + with(valid_flow, local_v4, R"("family":6,"addressHex":"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz")") +
             "]",
         no_error},
        {R"("flows":[)" + valid_flow + "],\"flows\":null", no_error},
        {R"("buckets":[)" + with(valid_bucket, "1735689600", "0") + "]", "Traffic bucket identity is incomplete"},
        {R"("buckets":[)" + with(valid_bucket, R"({"value":"a"})", "{}") + "]",
         "Traffic bucket identity is incomplete"},
        {R"("applicationAggregates":[)" + with(valid_aggregate, R"({"value":"a"})", R"({"value":""})") + "]",
         "Application aggregate key is empty"},
        {R"("applications":[)" + with(valid_descriptor, R"({"value":"a"})", "{}") + "]",
         "Application descriptor key is empty"},
        {R"("applications":[)" + with(valid_descriptor, R"("displayName":"A")", R"("displayName":null)") + "]",
         "Unexpected JSON token", R"("displayName":)"},
        {R"("applications":[)" + with(valid_descriptor, R"(["Dnscache"])", services_256) + "]", no_error},
        {R"("applications":[)" + with(valid_descriptor, R"(["Dnscache"])", services_257) + "]",
         "Application service limit exceeded"},
        {R"("applications":[)" + with(valid_descriptor, R"(["Dnscache"])", R"(["a",null])") + "]",
         "Unexpected JSON token", R"(["a",)"},
        {R"("processes":[)" + valid_process + "]", no_error},
        {R"("processes":[{}])", no_error},
        {R"("processes":[)" + with(valid_process, R"("parent":null)", R"("parent":5)") + "]", "Unexpected JSON token",
         R"("parent":)"},
        {R"("health":null)", "Unexpected JSON token", R"("health":)"},
        {R"("health":{"etwActive":1})", "Expected a Boolean", R"("etwActive":)"},
    };
    for (const auto& c : cases) {
        const std::string frame = delta_with(c.members);
        const std::string expected =
            c.fails_after.empty() ? c.expected : at_byte(c.expected, frame.find(c.fails_after) + c.fails_after.size());
        EXPECT_EQ(error_text([&] { parse_delta_message(frame); }), expected) << c.members.substr(0, 300);
    }
}

TEST(LiveRecordsTest, DeltaTellsWhichListsItCarriedEvenEmpty) {
    const struct {
        std::string members;
        bool processes, buckets, applications, aggregates;
    } cases[] = {
        {"", false, false, false, false},
        {R"("flows":[])", false, false, false, false},
        {R"("applications":[])", false, false, true, false},
        {R"("applications":null)", false, false, true, false},
        {R"("processes":[],"buckets":null,"applicationAggregates":[ ])", true, true, false, true},
    };
    for (const auto& c : cases) {
        const DeltaMessage delta = decode_delta_with(c.members);
        EXPECT_EQ(delta.hasProcesses, c.processes) << c.members;
        EXPECT_EQ(delta.hasBuckets, c.buckets) << c.members;
        EXPECT_EQ(delta.hasApplications, c.applications) << c.members;
        EXPECT_EQ(delta.hasApplicationAggregates, c.aggregates) << c.members;
        EXPECT_TRUE(delta.processes.empty() && delta.buckets.empty() && delta.applications.empty() &&
                    delta.applicationAggregates.empty());
    }
}

TEST(LiveRecordsTest, ARepeatedListKeyGainsTheItemsOfBoth) {
    const DeltaMessage delta =
        decode_delta_with(R"("flows":[)" + valid_flow + R"(],"flows":[)" + with(valid_flow, R"("id":3)", R"("id":4)") +
                          R"(],"buckets":[)" + valid_bucket + "]");
    ASSERT_EQ(delta.flows.size(), 2u);
    EXPECT_EQ(delta.flows[1].id, 4u);
    ASSERT_EQ(delta.buckets.size(), 1u);
    EXPECT_EQ(delta.buckets[0], (TrafficBucketRecord{"a", 1735689600, 1, 2}));
}

TEST(LiveRecordsTest, HealthKeepsSnapshotAvailableUnlessTheAgentSaysOtherwise) {
    const SnapshotMessage bare = parse_snapshot_message(envelope("snapshot", 4, R"({"sequence":4})"));
    EXPECT_EQ(bare.health, CollectorHealthRecord{});
    EXPECT_TRUE(bare.health.snapshotAvailable);

    const SnapshotMessage told = parse_snapshot_message(envelope(
        "snapshot", 4,
        R"({"sequence":4,"health":{"etwActive":true,"inputEvents":1,"queueDepth":9,"duplicateEvents":3,)"
        R"("droppedEvents":2,"parseFailures":3,"snapshotAvailable":false,"storageAvailable":true,"wfpAvailable":true,)"
        R"("hotFlowCount":4,"hotTargetCount":5,"liveApplicationCount":18446744073709551615}})"));
    EXPECT_EQ(told.health, (CollectorHealthRecord{true, true, false, 1, 2, 3, 4, 5, UINT64_MAX}));
}

TEST(LiveRecordsTest, ParentComesFromWhicheverMemberIsLaterInTheText) {
    const struct {
        std::string_view parent_members;
        std::uint32_t parent_process_id;
        std::optional<std::uint64_t> parent_creation_time;
    } cases[] = {
        {R"("parentProcessId":4,"parent":null)", 4, std::nullopt},
        {R"("parentProcessId":4,"parent":{"processId":800,"creationTime100ns":0})", 800, std::nullopt},
        {R"("parentProcessId":4,"parent":{"processId":800,"creationTime100ns":55,"x":[]})", 800, 55},
        {R"("parent":{"processId":800,"creationTime100ns":55},"parentProcessId":4)", 4, 55},
        {R"("parent":{"creationTime100ns":55})", 0, 55},
    };
    for (const auto& c : cases) {
        const DeltaMessage delta =
            decode_delta_with(joined({R"("processes":[{"processId":10,)", c.parent_members, "}]"}));
        ASSERT_EQ(delta.processes.size(), 1u);
        EXPECT_EQ(delta.processes[0].parentProcessId, c.parent_process_id) << c.parent_members;
        EXPECT_EQ(delta.processes[0].parentCreationTime100ns, c.parent_creation_time) << c.parent_members;
    }

    const DeltaMessage delta = decode_delta_with(R"("processes":[)" + valid_process + "]");
    const ProcessDescriptorRecord& process = delta.processes[0];
    EXPECT_EQ(process.processId, 10u);
    EXPECT_EQ(process.creationTime100ns, 100u);
    EXPECT_EQ(process.application, "a");
    EXPECT_EQ(process.imagePath, "");
    EXPECT_EQ(process.userName, "DESKTOP\\Zo\xC3\xAB");
    EXPECT_EQ(process.packageFullName, "");
    EXPECT_EQ(process.packageFamilyName, "F");
    EXPECT_EQ(process.identityStatus, 1u);
    EXPECT_EQ(process.parentStatus, 3u);
    EXPECT_EQ(process.observedExitUtc100ns, std::nullopt);
}

// Every list of a delta, `items` records each, every record with every member set.
std::string full_lists(std::size_t items) {
    const std::string flow = with(valid_flow, R"("endedUtc100ns":null)", R"("endedUtc100ns":9,"aggregateCount":3)");
    const std::string process =
        with(with(valid_process, R"("parent":null)", R"("parent":{"processId":4,"creationTime100ns":50})"),
             R"("observedExitUtc100ns":null)", R"("observedExitUtc100ns":60)");
    return joined({R"("flows":)", json_array(flow, items), R"(,"buckets":)", json_array(valid_bucket, items),
                   R"(,"applicationAggregates":)", json_array(valid_aggregate, items), R"(,"applications":)",
                   json_array(valid_descriptor, items), R"(,"processes":)", json_array(process, items)});
}

void expect_same_lists(const DeltaMessage& decoded, const DeltaMessage& expected, std::string_view members) {
    EXPECT_EQ(decoded.flows, expected.flows) << members;
    EXPECT_EQ(decoded.buckets, expected.buckets) << members;
    EXPECT_EQ(decoded.applicationAggregates, expected.applicationAggregates) << members;
    EXPECT_EQ(decoded.applications, expected.applications) << members;
    EXPECT_EQ(decoded.processes, expected.processes) << members;
    EXPECT_EQ(decoded.health, expected.health) << members;
    EXPECT_EQ(std::tuple(decoded.hasBuckets, decoded.hasApplicationAggregates, decoded.hasApplications,
                         decoded.hasProcesses, decoded.previousSequence, decoded.payloadSequence),
              std::tuple(expected.hasBuckets, expected.hasApplicationAggregates, expected.hasApplications,
                         expected.hasProcesses, expected.previousSequence, expected.payloadSequence))
        << members;
}

// A delta decoded into the records of an earlier one, whose every member was set, gives
// exactly what a decode into new records gives: nothing of an earlier item stays in a
// record whose item leaves members out, and records beyond the new lists are dropped.
TEST(LiveRecordsTest, DecodingOverSpareRecordsKeepsNothingOfTheirEarlierItems) {
    const std::string sparse_lists =
        R"("flows":[{"id":5,"application":{"value":"b"}}],"buckets":[{"application":{"value":"b"},"utcSecond":5}],)"
        R"("applicationAggregates":[{"application":{"value":"b"}}],"applications":[{"key":{"value":"b"}}],)"
        R"("processes":[{"processId":11}])";
    const std::string members[] = {
        sparse_lists,
        full_lists(1),
        full_lists(5),  // more than the spare records
        "",             // no list at all
        R"("flows":null,"buckets":[],"applications":null)",
        R"("flows":[)" + valid_flow + R"(],"flows":[)" + valid_flow + "]",
        R"("previousSequence":7,"health":{"etwActive":true})",
    };
    for (const std::string& member_text : members) {
        DeltaMessage earlier = decode_delta_with(
            joined({full_lists(3), R"(,"previousSequence":6)", R"(,"health":{"inputEvents":9,"etwActive":true})"}));
        const DeltaMessage expected = decode_delta_with(member_text);
        expect_same_lists(
            parse_delta_message_over(delta_with(member_text), std::move(static_cast<LiveRecords&>(earlier))), expected,
            member_text);
    }
}

}  // namespace
}  // namespace vantrel::client
