#include "client/query_records.h"

#include <string>

#include <gtest/gtest.h>

#include "client/agent_messages.h"
#include "client/decoding_test_support.h"

namespace vantrel::client {
namespace {

using testing::at_byte;
using testing::decode;
using testing::Decode;
using testing::envelope;
using testing::error_text;
using testing::json_array;
using testing::no_error;
using testing::with;

const std::string valid_history_flow =
    R"({"id":5001,"processId":4321,"processStartUtc100ns":7,"protocol":17,)"
    R"("local":{"family":4,"addressHex":"00000000","scopeId":0,"port":5353,"addressName":null},)"
    R"("remote":{"family":4,"addressHex":"e00000fb","scopeId":0,"port":5353,"addressName":null},)"
    R"("startedUtc100ns":10,"endedUtc100ns":null,"bytesSent":1,"bytesReceived":2,"confidence":3,)"
    R"("attributionEvidence":45,"lastForegroundState":2,"foregroundBytesSent":4,"foregroundBytesReceived":5,)"
    R"("backgroundBytesSent":6,"backgroundBytesReceived":7,"unknownBytesSent":8,"unknownBytesReceived":9,)"
    R"("accessedDomains":["chat.example"]})";
const std::string valid_recent_item =
    R"({"id":901,"applicationKey":"file:c:\\a.exe","imagePath":"C:\\a.exe","displayName":"A","publisher":"P",)"
    R"("productVersion":"1","signatureStatus":0,"iconHash":"9f","iconPath":"C:\\i.png","startedUtc100ns":10,)"
    R"("endedUtc100ns":null,"bytesSent":1,"bytesReceived":2,"targetCount":3,"connectionCount":4})";
const std::string valid_policy =
    R"({"policyId":"p-1","scope":2,"applicationKey":"file:c:\\a.exe","displayName":"A","targetFamily":null,)"
    R"("targetAddressHex":"","enabled":true,"createdUtc100ns":1,"updatedUtc100ns":2,"sourceSurface":"liveView",)"
    R"("enforcementState":4,"lastErrorCode":2150760457,"lastErrorMessage":"m","lastAttemptUtc100ns":3,)"
    R"("filterCount":0,"subjects":[{"type":0,"canonicalImagePath":"c:\\a.exe","displayPath":"C:\\A.exe"}]})";
const std::string valid_subjects = R"([{"type":0,"canonicalImagePath":"c:\\a.exe","displayPath":"C:\\A.exe"}])";
const std::string valid_module =
    R"({"name":"a.dll","path":"C:\\a.dll","baseAddress":1,"imageSize":2,"isMainImage":false})";

std::string history_page(std::string_view flows) {
    return envelope("historyPage", 2, R"({"flows":)" + std::string(flows) + "}");
}
std::string recent_page(std::string_view items) {
    return envelope("recentActivityPage", 2, R"({"items":)" + std::string(items) + "}");
}
std::string policy_snapshot(std::string_view policies) {
    return envelope("networkPolicySnapshot", 2, R"({"policies":)" + std::string(policies) + "}");
}
std::string operation_result(std::string_view policy) {
    return envelope("networkPolicyOperationResult", 2, R"({"requestId":"r-1","policy":)" + std::string(policy) + "}");
}
std::string module_snapshot(std::string_view modules) {
    return envelope(
        "processModuleSnapshot", 2,
        R"({"processId":4,"creationTime100ns":5,"capturedUtc100ns":6,"modules":)" + std::string(modules) + "}");
}

TEST(QueryRecordsTest, ListsAreRefusedPastTheirLimitOrWithoutTheirIdentity) {
    constexpr Decode history = decode<parse_history_page>;
    constexpr Decode recent = decode<parse_recent_activity_page>;
    constexpr Decode policies = decode<parse_policy_snapshot>;
    constexpr Decode operation = decode<parse_policy_operation_result>;
    constexpr Decode modules = decode<parse_process_module_snapshot>;
    const std::string one_flow = "[" + valid_history_flow + "]";
    const std::string one_item = "[" + valid_recent_item + "]";
    const std::string one_policy = "[" + valid_policy + "]";
    std::string full_then_broken = json_array(valid_history_flow, max_history_page_flows);
    full_then_broken.back() = ',';
    full_then_broken += "{]";
    const struct {
        std::string frame;
        Decode decode;
        std::string expected;
        std::string_view fails_after = {};  // for positioned errors: the text before the offending byte
    } cases[] = {
        {history_page(one_flow), history, no_error},
        {history_page(json_array(valid_history_flow, max_history_page_flows)), history, no_error},
        {history_page(json_array(valid_history_flow, max_history_page_flows + 1)), history,
         "History page limit exceeded"},
        // The limit holds before the item past it is read, even when that item is broken.
        {history_page(full_then_broken), history, "History page limit exceeded"},
        {history_page(with(one_flow, R"("id":5001)", R"("id":0)")), history, "History flow identity is incomplete"},
        {history_page(with(one_flow, R"("id":5001)", R"("id":9223372036854775808)")), history,
         "History flow identity is incomplete"},
        {history_page(with(one_flow, R"("startedUtc100ns":10,)", "")), history, "History flow identity is incomplete"},
        {history_page(with(one_flow, R"(["chat.example"])", json_array(R"("d")", max_history_flow_domains))), history,
         no_error},
        {history_page(with(one_flow, R"(["chat.example"])", json_array(R"("d")", max_history_flow_domains + 1))),
         history, "History domain limit exceeded"},
        {history_page(with(one_flow, R"("addressHex":"e00000fb")", R"("addressHex":"e0")")), history,
         "Endpoint address does not match its family"},
        {recent_page(json_array(valid_recent_item, max_recent_activity_items)), recent, no_error},
        {recent_page(json_array(valid_recent_item, max_recent_activity_items + 1)), recent,
         "Recent activity page limit exceeded"},
        {recent_page(with(one_item, R"("applicationKey":"file:c:\\a.exe")", R"("applicationKey":"")")), recent,
         "Recent activity identity is incomplete"},
        {recent_page(with(one_item, R"("id":901)", R"("id":0)")), recent, "Recent activity identity is incomplete"},
        {recent_page(with(one_item, R"("startedUtc100ns":10)", R"("startedUtc100ns":0)")), recent,
         "Recent activity identity is incomplete"},
        {recent_page(with(one_item, R"("iconHash":"9f")", R"("iconHash":null)")), recent, "Unexpected JSON token",
         R"("iconHash":)"},
        {policy_snapshot(one_policy), policies, no_error},
        {policy_snapshot(with(one_policy, R"("policyId":"p-1")", R"("policyId":"")")), policies,
         "Network policy ID is empty"},
        {operation_result(with(valid_policy, R"("policyId":"p-1",)", "")), operation, "Network policy ID is empty"},
        {policy_snapshot(with(one_policy, R"("lastErrorMessage":"m")", R"("lastErrorMessage":null)")), policies,
         "Unexpected JSON token", R"("lastErrorMessage":)"},
        {policy_snapshot(with(one_policy, R"("enabled":true)", R"("enabled":null)")), policies, "Expected a Boolean",
         R"("enabled":)"},
        {policy_snapshot(with(one_policy, valid_subjects, json_array("{}", max_policy_subjects))), policies, no_error},
        {policy_snapshot(with(one_policy, valid_subjects, json_array("{}", max_policy_subjects + 1))), policies,
         "Network policy subject limit exceeded"},
        {module_snapshot(json_array(valid_module, max_process_modules)), modules, no_error},
        {module_snapshot(json_array(valid_module, max_process_modules + 1)), modules, "Process module limit exceeded"},
        {module_snapshot(with("[" + valid_module + "]", R"("name":"a.dll")", R"("name":"")")), modules,
         "Process module identity is incomplete"},
        {module_snapshot(with("[" + valid_module + "]", R"("path":"C:\\a.dll",)", "")), modules,
         "Process module identity is incomplete"},
    };
    for (const auto& c : cases) {
        const std::string expected = c.fails_after.empty()
                                         ? c.expected
                                         : at_byte(c.expected, c.frame.find(c.fails_after) + c.fails_after.size());
        EXPECT_EQ(error_text([&] { c.decode(c.frame); }), expected) << c.frame.substr(0, 300);
    }
}

TEST(QueryRecordsTest, NullableMembersLeaveTheirFieldsEmpty) {
    const RecentActivityPage page = parse_recent_activity_page(recent_page("[" + valid_recent_item + "]"));
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].endedUtc100ns, std::nullopt);

    const NetworkPolicySnapshot snapshot =
        parse_policy_snapshot(policy_snapshot(with("[" + valid_policy + "]", valid_subjects, "null")));
    ASSERT_EQ(snapshot.policies.size(), 1u);
    EXPECT_EQ(snapshot.policies[0].targetFamily, 0u);
    EXPECT_TRUE(snapshot.policies[0].subjects.empty());

    const NetworkPolicyOperationResult without = parse_policy_operation_result(operation_result("null"));
    EXPECT_FALSE(without.hasPolicy);
    EXPECT_EQ(without.policy, NetworkPolicyRecord{});
    const NetworkPolicyOperationResult with_policy = parse_policy_operation_result(operation_result(valid_policy));
    EXPECT_TRUE(with_policy.hasPolicy);
    EXPECT_EQ(with_policy.policy.policyId, "p-1");

    const HistoryPage history =
        parse_history_page(history_page(with("[" + valid_history_flow + "]", R"(["chat.example"])", "null")));
    ASSERT_EQ(history.flows.size(), 1u);
    EXPECT_TRUE(history.flows[0].accessedDomains.empty());
    EXPECT_EQ(history.flows[0].endedUtc100ns, std::nullopt);
}

}  // namespace
}  // namespace vantrel::client
