#include "agent/host/request_parsers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "agent/host/json_reader.h"

namespace vantrel {
namespace {

std::string frame(std::string_view type, std::uint64_t sequence, std::string_view payload) {
    return "{\"protocolVersion\":1,\"messageType\":\"" + std::string(type) +
           "\",\"sequence\":" + std::to_string(sequence) + ",\"payload\":{" + std::string(payload) + "}}";
}

constexpr std::string_view desktop_hello =
    R"({"protocolVersion":1,"messageType":"helloRequest","sequence":0,"payload":{"minimumVersion":1,"maximumVersion":1}})";

TEST(RequestParsersTest, HelloAcceptsRangesThatIncludeVersionOne) {
    EXPECT_TRUE(parse_hello_request(desktop_hello));
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"wide range", frame("helloRequest", 0, R"("minimumVersion":0,"maximumVersion":7)"), true},
        {"later range", frame("helloRequest", 0, R"("minimumVersion":2,"maximumVersion":3)"), false},
        {"no maximum", frame("helloRequest", 0, R"("minimumVersion":1)"), false},
        {"minimum as a string", frame("helloRequest", 0, R"("minimumVersion":"1","maximumVersion":1)"), false},
        {"sequence 1", frame("helloRequest", 1, R"("minimumVersion":1,"maximumVersion":1)"), false},
        {"type case differs", frame("HelloRequest", 0, R"("minimumVersion":1,"maximumVersion":1)"), false},
        {"duplicated key",
         frame("helloRequest", 0, R"("minimumVersion":1,"maximumVersion":1,"x":{"maximumVersion":1})"), false},
        {"unknown keys are skipped",
         frame("helloRequest", 0, R"("client":"desk","minimumVersion":1,"maximumVersion":1)"), true},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(parse_hello_request(test.text), test.accepted) << test.name;
    }
}

TEST(RequestParsersTest, ProcessModuleRequestNeedsANonZeroProcessAndStartTime) {
    const auto request = parse_process_module_request(
        frame("processModuleRequest", 1, R"("creationTime100ns":133000000000000000,"processId":4294967295)"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->process_id, 4294967295u);
    EXPECT_EQ(request->creation_time_100ns, 133000000000000000u);

    const std::string refused[] = {
        frame("processModuleRequest", 1, R"("processId":4294967296,"creationTime100ns":1)"),
        frame("processModuleRequest", 1, R"("processId":0,"creationTime100ns":1)"),
        frame("processModuleRequest", 1, R"("processId":4,"creationTime100ns":0)"),
        frame("processModuleRequest", 1, R"("processId":4)"),
        frame("processModuleRequest", 2, R"("processId":4,"creationTime100ns":1)"),
        frame("processModuleRequest", 0, R"("processId":4,"creationTime100ns":1)"),
        frame("helloRequest", 1, R"("processId":4,"creationTime100ns":1)"),
    };
    for (const std::string& text : refused) {
        EXPECT_EQ(parse_process_module_request(text), std::nullopt) << text;
    }
}

TEST(RequestParsersTest, StorageRequestsReadRetentionOnlyWhenSettingIt) {
    const struct {
        std::string text;
        std::optional<StorageRequestKind> kind;
        std::uint32_t retention_days;
    } cases[] = {
        {frame("getStorageStatus", 1, R"("requestId":"r1")"), StorageRequestKind::get_status, 30},
        {frame("getStorageStatus", 1, R"("requestId":"r1","retentionDays":14)"), StorageRequestKind::get_status, 30},
        {frame("clearHistory", 1, R"("requestId":"r1")"), StorageRequestKind::clear_history, 30},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":0)"), StorageRequestKind::set_retention,
         0},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":1)"), StorageRequestKind::set_retention,
         1},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":7)"), StorageRequestKind::set_retention,
         7},
        {frame("setHistoryRetention", 1, R"("retentionDays":30,"requestId":"r1")"), StorageRequestKind::set_retention,
         30},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":14)"), std::nullopt, 0},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":2)"), std::nullopt, 0},
        {frame("setHistoryRetention", 1, R"("requestId":"r1","retentionDays":8)"), std::nullopt, 0},
        {frame("setHistoryRetention", 1, R"("requestId":"r1")"), std::nullopt, 0},
        {frame("getStorageStatus", 1, R"("requestId":"")"), std::nullopt, 0},
        {frame("getStorageStatus", 1, R"("requestId":7)"), std::nullopt, 0},
        {frame("getStorageStatus", 1, R"("requestId":"r1","requestId":"r1")"), std::nullopt, 0},
        {frame("getStorageStatus", 2, R"("requestId":"r1")"), std::nullopt, 0},
        {frame("clearhistory", 1, R"("requestId":"r1")"), std::nullopt, 0},
    };
    for (const auto& test : cases) {
        const auto request = parse_storage_request(test.text);
        ASSERT_EQ(request.has_value(), test.kind.has_value()) << test.text;
        if (request) {
            EXPECT_EQ(request->kind, *test.kind) << test.text;
            EXPECT_EQ(request->request_id, "r1");
            EXPECT_EQ(request->retention_days, test.retention_days) << test.text;
        }
    }
}

TEST(RequestParsersTest, RequestIdEqualToAKeyNameIsAccepted) {
    const auto request = parse_storage_request(frame("getStorageStatus", 1, R"("requestId":"retentionDays")"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->request_id, "retentionDays");
}

TEST(RequestParsersTest, RecentActivityRequestChecksRangesAndDefaultsTheFilter) {
    const auto payload = [](std::string_view tail) {
        return frame("recentActivityRequest", 1,
                     R"("beforeUtc100ns":500,"beforeId":9223372036854775807,"pageSize":1000,"fromUtc100ns":10,)"
                     R"("toUtc100ns":20)" +
                         std::string(tail));
    };
    const auto request = parse_recent_activity_request(payload(R"(,"statusFilter":2)"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->before_utc_100ns, 500u);
    EXPECT_EQ(request->before_id, INT64_MAX);
    EXPECT_EQ(request->page_size, 1000u);
    EXPECT_EQ(request->from_utc_100ns, 10u);
    EXPECT_EQ(request->to_utc_100ns, 20u);
    EXPECT_EQ(request->status_filter, 2);

    const struct {
        const char* name;
        std::string text;
        std::optional<std::uint8_t> status_filter;
    } cases[] = {
        {"filter missing", payload(""), 0},
        {"filter as a string", payload(R"(,"statusFilter":"2")"), 0},
        {"filter null", payload(R"(,"statusFilter":null)"), 0},
        {"filter negative", payload(R"(,"statusFilter":-1)"), 0},
        {"filter 3", payload(R"(,"statusFilter":3)"), std::nullopt},
        {"filter twice", payload(R"(,"statusFilter":1,"statusFilter":1)"), std::nullopt},
        {"before id over 2^63 - 1",
         frame("recentActivityRequest", 1,
               R"("beforeUtc100ns":5,"beforeId":9223372036854775808,"pageSize":1,"fromUtc100ns":1,"toUtc100ns":2)"),
         std::nullopt},
        {"page size 0",
         frame("recentActivityRequest", 1,
               R"("beforeUtc100ns":5,"beforeId":0,"pageSize":0,"fromUtc100ns":1,"toUtc100ns":2)"),
         std::nullopt},
        {"page size 1001",
         frame("recentActivityRequest", 1,
               R"("beforeUtc100ns":5,"beforeId":0,"pageSize":1001,"fromUtc100ns":1,"toUtc100ns":2)"),
         std::nullopt},
        {"empty range",
         frame("recentActivityRequest", 1,
               R"("beforeUtc100ns":5,"beforeId":0,"pageSize":1,"fromUtc100ns":2,"toUtc100ns":2)"),
         std::nullopt},
        {"no before", frame("recentActivityRequest", 1, R"("beforeId":0,"pageSize":1,"fromUtc100ns":1,"toUtc100ns":2)"),
         std::nullopt},
    };
    for (const auto& test : cases) {
        const auto parsed = parse_recent_activity_request(test.text);
        ASSERT_EQ(parsed.has_value(), test.status_filter.has_value()) << test.name;
        if (parsed) {
            EXPECT_EQ(parsed->status_filter, *test.status_filter) << test.name;
        }
    }
}

std::string history_request(std::string_view tail) {
    return frame("historyRequest", 1,
                 R"("applicationKey":"file:c:\\apps\\chat.exe","beforeUtc100ns":700,"beforeId":42,"pageSize":500)" +
                     std::string(tail));
}

TEST(RequestParsersTest, HistoryRequestReadsTheDesktopsRequestWithATarget) {
    const auto request = parse_history_request(history_request(
        R"(,"fromUtc100ns":100,"toUtc100ns":900,"todayFromUtc100ns":100,"foregroundFilter":2,)"
        R"("trendBucketSeconds":900,"remoteFamily":6,"remoteAddressHex":"20010DB8000000000000000000000001",)"
        R"("remoteScopeId":4294967295)"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->application_key, "file:c:\\apps\\chat.exe");
    EXPECT_EQ(request->before_utc_100ns, 700u);
    EXPECT_EQ(request->before_id, 42);
    EXPECT_EQ(request->page_size, 500u);
    EXPECT_EQ(request->from_utc_100ns, 100u);
    EXPECT_EQ(request->to_utc_100ns, 900u);
    EXPECT_EQ(request->today_from_utc_100ns, 100u);
    EXPECT_EQ(request->foreground_filter, 2);
    EXPECT_EQ(request->trend_bucket_seconds, 900u);
    const Endpoint expected_remote =
        make_ipv6_endpoint({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, UINT32_MAX, 0);
    EXPECT_EQ(request->remote, expected_remote);
}

TEST(RequestParsersTest, HistoryRequestDefaultsItsOptionalKeys) {
    const auto request = parse_history_request(history_request(R"(,"remoteAddressHex":null,"foregroundFilter":"1")"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->from_utc_100ns, 0u);
    EXPECT_EQ(request->to_utc_100ns, static_cast<std::uint64_t>(INT64_MAX));
    EXPECT_EQ(request->today_from_utc_100ns, 0u);
    EXPECT_EQ(request->foreground_filter, 0);
    EXPECT_EQ(request->trend_bucket_seconds, 900u);
    EXPECT_FALSE(request->remote);

    const auto today = parse_history_request(history_request(R"(,"fromUtc100ns":30)"));
    ASSERT_TRUE(today);
    EXPECT_EQ(today->today_from_utc_100ns, 30u);

    const auto ipv4 = parse_history_request(history_request(R"(,"remoteFamily":4,"remoteAddressHex":"c0a8010A")"));
    ASSERT_TRUE(ipv4);
    EXPECT_EQ(ipv4->remote, make_ipv4_endpoint({192, 168, 1, 10}, 0));
}

TEST(RequestParsersTest, HistoryRequestChecksRangesAndTheRemoteFilter) {
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"bucket 60", history_request(R"(,"trendBucketSeconds":60)"), true},
        {"bucket 86400", history_request(R"(,"trendBucketSeconds":86400)"), true},
        {"bucket 59", history_request(R"(,"trendBucketSeconds":59)"), false},
        {"bucket 86401", history_request(R"(,"trendBucketSeconds":86401)"), false},
        {"today at the range end", history_request(R"(,"toUtc100ns":50,"todayFromUtc100ns":50)"), true},
        {"today after the range", history_request(R"(,"toUtc100ns":50,"todayFromUtc100ns":51)"), false},
        {"empty range", history_request(R"(,"fromUtc100ns":50,"toUtc100ns":50)"), false},
        {"from after the default end", history_request(R"(,"fromUtc100ns":9223372036854775807)"), false},
        {"foreground filter 3", history_request(R"(,"foregroundFilter":3)"), false},
        {"family 0 with a scope", history_request(R"(,"remoteFamily":0,"remoteScopeId":3)"), false},
        {"family 0 with an address", history_request(R"(,"remoteFamily":0,"remoteAddressHex":"c0a8010a")"), false},
        {"family 4 with 32 digits",
         history_request(R"(,"remoteFamily":4,"remoteAddressHex":"20010db8000000000000000000000001")"), false},
        {"family 5", history_request(R"(,"remoteFamily":5,"remoteAddressHex":"c0a8010a")"), false},
        {"family 6 without an address", history_request(R"(,"remoteFamily":6)"), false},
        // An address that is there but does not read is malformed, not absent.
        {"no family, NUL address", history_request(R"(,"remoteAddressHex":"\u0000")"), false},
        {"family 0, tab address", history_request(R"(,"remoteFamily":0,"remoteAddressHex":"\t")"), false},
        {"no family, zz address", history_request(R"(,"remoteAddressHex":"zz")"), false},
        {"scope over 32 bits",
         history_request(
             R"(,"remoteFamily":6,"remoteAddressHex":"20010db8000000000000000000000001","remoteScopeId":4294967296)"),
         false},
        {"page size 501",
         frame("historyRequest", 1, R"("applicationKey":"a","beforeUtc100ns":1,"beforeId":1,"pageSize":501)"), false},
        {"page size 0",
         frame("historyRequest", 1, R"("applicationKey":"a","beforeUtc100ns":1,"beforeId":1,"pageSize":0)"), false},
        {"empty application key",
         frame("historyRequest", 1, R"("applicationKey":"","beforeUtc100ns":1,"beforeId":1,"pageSize":1)"), false},
        {"before id over 2^63 - 1",
         frame("historyRequest", 1,
               R"("applicationKey":"a","beforeUtc100ns":1,"beforeId":9223372036854775808,"pageSize":1)"),
         false},
        {"no before", frame("historyRequest", 1, R"("applicationKey":"a","beforeId":1,"pageSize":1)"), false},
        {"sequence 2",
         frame("historyRequest", 2, R"("applicationKey":"a","beforeUtc100ns":1,"beforeId":1,"pageSize":1)"), false},
        {"key twice", history_request(R"(,"pageSize":500)"), false},
        {"application key named like a key",
         frame("historyRequest", 1, R"("applicationKey":"pageSize","beforeUtc100ns":1,"beforeId":1,"pageSize":1)"),
         true},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(parse_history_request(test.text).has_value(), test.accepted) << test.name;
    }
}

TEST(RequestParsersTest, ListNetworkPoliciesNeverReadsItsPayload) {
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {R"({"protocolVersion":1,"messageType":"listNetworkPolicies","sequence":1,"payload":{}})", true},
        {frame("listNetworkPolicies", 1, R"("requestId":"r","requestId":"r","x":{"x":[1,{}]})"), true},
        {frame("listNetworkPolicies", 2, ""), false},
        {frame("listnetworkpolicies", 1, ""), false},
        {R"({"protocolVersion":1,"messageType":"listNetworkPolicies","sequence":1,"payload":[]})", false},
    };
    for (const auto& test : cases) {
        const auto request = parse_network_policy_request(test.text);
        ASSERT_EQ(request.has_value(), test.accepted) << test.text;
        if (request) {
            EXPECT_EQ(request->kind, NetworkPolicyRequestKind::list);
            EXPECT_EQ(request->request_id, "");
            EXPECT_EQ(request->definition, NetworkPolicyDefinition{});
        }
    }
}

TEST(RequestParsersTest, DisableAndRetryCarryOnlyThePolicyId) {
    const struct {
        std::string text;
        std::optional<NetworkPolicyRequestKind> kind;
    } cases[] = {
        {frame("disableNetworkPolicy", 1, R"("requestId":"r-1","policyId":"p-1")"), NetworkPolicyRequestKind::disable},
        {frame("retryNetworkPolicy", 1, R"("policyId":"p-1","requestId":"r-1")"), NetworkPolicyRequestKind::retry},
        {frame("retryNetworkPolicy", 1, R"("requestId":"r-1","policyId":"p-1","extra":true)"),
         NetworkPolicyRequestKind::retry},
        {frame("disableNetworkPolicy", 1, R"("requestId":"r-1")"), std::nullopt},
        {frame("disableNetworkPolicy", 1, R"("requestId":"r-1","policyId":"")"), std::nullopt},
        {frame("disableNetworkPolicy", 1, R"("requestId":"","policyId":"p-1")"), std::nullopt},
        {frame("disableNetworkPolicy", 1, R"("requestId":"r-1","policyId":"p-1","policyId":"p-1")"), std::nullopt},
        {frame("disableNetworkPolicy", 0, R"("requestId":"r-1","policyId":"p-1")"), std::nullopt},
        {frame("deleteNetworkPolicy", 1, R"("requestId":"r-1","policyId":"p-1")"), std::nullopt},
    };
    for (const auto& test : cases) {
        const auto request = parse_network_policy_request(test.text);
        ASSERT_EQ(request.has_value(), test.kind.has_value()) << test.text;
        if (request) {
            NetworkPolicyDefinition expected;
            expected.policy_id = "p-1";
            EXPECT_EQ(request->kind, *test.kind);
            EXPECT_EQ(request->request_id, "r-1");
            EXPECT_EQ(request->definition, expected);
        }
    }
}

// The members of a valid policy object, one of them replaced (or dropped when
// `value` is absent).
std::string enable_request(std::string_view key = {}, std::optional<std::string_view> value = {}) {
    const std::pair<std::string_view, std::string_view> members[] = {
        {"policyId", R"("p-1")"},
        {"scope", "2"},
        {"applicationKey", R"("file:c:\\apps\\chat.exe")"},
        {"displayName", R"("Chat \"beta\"")"},
        {"targetFamily", "6"},
        {"targetAddressHex", R"("20010DB80000000000000000000000FF")"},
        {"sourceSurface", R"("liveView")"},
        {"imagePaths", R"([ "c:\\apps\\chat.exe" , "C:\\Apps\\Chat\u00e9.exe" ])"},
    };
    std::string policy;
    for (const auto& [name, text] : members) {
        if (name == key && !value) {
            continue;
        }
        policy +=
            (policy.empty() ? "\"" : ",\"") + std::string(name) + "\":" + std::string(name == key ? *value : text);
    }
    return frame("enableNetworkPolicy", 1, R"("requestId":"r-1","policy":{)" + policy + "}");
}

TEST(RequestParsersTest, EnableFillsTheWholeDefinition) {
    const auto request = parse_network_policy_request(enable_request());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, NetworkPolicyRequestKind::enable);
    EXPECT_EQ(request->request_id, "r-1");
    const NetworkPolicyDefinition expected{
        "p-1",
        PolicyScope::target,
        "file:c:\\apps\\chat.exe",
        "Chat \"beta\"",
        6,
        {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff},
        "liveView",
        {"c:\\apps\\chat.exe", "C:\\Apps\\Chat\xc3\xa9.exe"},
    };
    EXPECT_EQ(request->definition, expected);
}

TEST(RequestParsersTest, EnableChecksThePolicyObjectsForm) {
    const std::string many_paths = [] {
        std::string paths = "[";
        for (int i = 0; i < 64; ++i) {
            paths += (i == 0 ? "\"c:\\\\" : ",\"c:\\\\") + std::to_string(i) + ".exe\"";
        }
        return paths;
    }();
    const auto with_request_id = [](std::string_view members) {
        std::string text = enable_request();
        return text.replace(text.find(R"("requestId":"r-1")"), 17, members);
    };
    const struct {
        const char* name;
        std::string text;
        bool accepted;
        std::uint8_t target_family;
        std::size_t target_bytes;
    } cases[] = {
        {"family 6 without an address", enable_request("targetAddressHex", R"("")"), false, 0, 0},
        {"null family, empty hex",
         frame("enableNetworkPolicy", 1,
               R"("requestId":"r","policy":{"policyId":"p","scope":0,"applicationKey":"file:c:\\a.exe",)"
               R"("displayName":"","targetFamily":null,"targetAddressHex":"","sourceSurface":"",)"
               R"("imagePaths":["c:\\a.exe"]})"),
         true, 0, 0},
        {"no family, no hex",
         frame("enableNetworkPolicy", 1,
               R"("requestId":"r","policy":{"policyId":"p","scope":1,"applicationKey":"",)"
               R"("displayName":"","sourceSurface":"","imagePaths":["c:\\a.exe"]})"),
         true, 0, 0},
        {"family 4, 32 digits", enable_request("targetFamily", "4"), false, 0, 0},
        {"family 4, 8 digits",
         frame("enableNetworkPolicy", 1,
               R"("requestId":"r","policy":{"policyId":"p","scope":2,"applicationKey":"file:c:\\a.exe",)"
               R"("displayName":"A","targetFamily":4,"targetAddressHex":"c0a8010a","sourceSurface":"",)"
               R"("imagePaths":["c:\\a.exe"]})"),
         true, 4, 4},
        {"family 6, upper-case digits", enable_request(), true, 6, 16},
        {"family 5", enable_request("targetFamily", "5"), false, 0, 0},
        {"family 0 with an address", enable_request("targetFamily", "0"), false, 0, 0},
        {"family as a string", enable_request("targetFamily", R"("6")"), false, 0, 0},
        {"address missing", enable_request("targetAddressHex"), false, 0, 0},
        {"address not hex", enable_request("targetAddressHex", R"("20010DB80000000000000000000000FG")"), false, 0, 0},
        // An address that is there but does not read is malformed, not absent.
        {"null family, NUL address",
         frame("enableNetworkPolicy", 1,
               R"("requestId":"r","policy":{"policyId":"p","scope":0,"applicationKey":"file:c:\\a.exe",)"
               R"("displayName":"","targetFamily":null,"targetAddressHex":"\u0000","sourceSurface":"",)"
               R"("imagePaths":["c:\\a.exe"]})"),
         false, 0, 0},
        {"null family, zz address",
         frame("enableNetworkPolicy", 1,
               R"("requestId":"r","policy":{"policyId":"p","scope":0,"applicationKey":"file:c:\\a.exe",)"
               R"("displayName":"","targetFamily":null,"targetAddressHex":"zz","sourceSurface":"",)"
               R"("imagePaths":["c:\\a.exe"]})"),
         false, 0, 0},
        {"scope 3", enable_request("scope", "3"), false, 0, 0},
        {"scope missing", enable_request("scope"), false, 0, 0},
        {"policy id empty", enable_request("policyId", R"("")"), false, 0, 0},
        {"application key missing", enable_request("applicationKey"), false, 0, 0},
        {"display name null", enable_request("displayName", "null"), false, 0, 0},
        {"source surface missing", enable_request("sourceSurface"), false, 0, 0},
        {"display name is a key name", enable_request("displayName", R"("scope")"), true, 6, 16},
        {"display name names every key",
         enable_request("displayName", R"("policyId scope imagePaths \"targetFamily\"")"), true, 6, 16},
        {"no image paths", enable_request("imagePaths", "[]"), false, 0, 0},
        {"64 image paths", enable_request("imagePaths", many_paths + "]"), true, 6, 16},
        {"65 image paths", enable_request("imagePaths", many_paths + R"(,"c:\\64.exe"])"), false, 0, 0},
        {"image path not a string", enable_request("imagePaths", R"(["c:\\a.exe",7])"), false, 0, 0},
        {"image paths missing", enable_request("imagePaths"), false, 0, 0},
        {"policy key twice", enable_request("sourceSurface", R"("liveView","policyId":"p-2")"), false, 0, 0},
        {"policy not an object", frame("enableNetworkPolicy", 1, R"("requestId":"r-1","policy":["policyId"])"), false,
         0, 0},
        {"policy missing", frame("enableNetworkPolicy", 1, R"("requestId":"r-1")"), false, 0, 0},
        {"request id empty", with_request_id(R"("requestId":"")"), false, 0, 0},
        {"request id twice", with_request_id(R"("requestId":"r-1","requestId":"r-1")"), false, 0, 0},
        {"policy twice", with_request_id(R"("policy":{},"requestId":"r-1")"), false, 0, 0},
    };
    for (const auto& test : cases) {
        const auto request = parse_network_policy_request(test.text);
        ASSERT_EQ(request.has_value(), test.accepted) << test.name;
        if (request) {
            EXPECT_EQ(request->definition.target_family, test.target_family) << test.name;
            EXPECT_EQ(request->definition.target_address.size(), test.target_bytes) << test.name;
        }
    }
}

// A program may lay the name it gives itself out with tabs and line breaks, and the agent
// hands the desktop that name: the display name takes them back. Every other text of the
// request names a file, an application, a policy or a request, and takes no control
// character; neither does the display name take any other.
TEST(RequestParsersTest, OnlyTheDisplayNameTakesTabsAndLineBreaks) {
    // Each text field of an enable request, with `control` (escaped) inside its usual value.
    const struct {
        std::string_view field;
        std::string (*request)(const std::string& control);
    } fields[] = {
        {"requestId",
         [](const std::string& control) {
             std::string text = enable_request();
             return text.replace(text.find(R"("r-1")"), 5, "\"r-" + control + "1\"");
         }},
        {"policyId", [](const std::string& control) { return enable_request("policyId", "\"p-" + control + "1\""); }},
        {"applicationKey",
         [](const std::string& control) {
             return enable_request("applicationKey", R"("file:c:\\apps\\ch)" + control + R"(at.exe")");
         }},
        {"displayName",
         [](const std::string& control) { return enable_request("displayName", "\"Tab" + control + "App\""); }},
        {"sourceSurface",
         [](const std::string& control) { return enable_request("sourceSurface", "\"live" + control + "View\""); }},
        {"imagePaths",
         [](const std::string& control) {
             return enable_request("imagePaths", R"(["c:\\apps\\ch)" + control + R"(at.exe"])");
         }},
    };
    const struct {
        std::string escaped;
        std::string_view decoded;
        bool layout;  // lays a name out
    } controls[] = {
        {"\\t", "\t", true},      {"\\u0009", "\t", true},       {"\\n", "\n", true},        {"\\r", "\r", true},
        {"\\r\\n", "\r\n", true}, {"\\u0000", {"\0", 1}, false}, {"\\u0001", "\x01", false}, {"\\b", "\b", false},
        {"\\u000b", "\v", false}, {"\\u001b", "\x1b", false},
    };
    for (const auto& field : fields) {
        for (const auto& control : controls) {
            SCOPED_TRACE(std::string(field.field) + " with " + control.escaped);
            const auto request = parse_network_policy_request(field.request(control.escaped));
            const bool taken = field.field == "displayName" && control.layout;
            ASSERT_EQ(request.has_value(), taken);
            if (request) {
                EXPECT_EQ(request->definition.display_name, "Tab" + std::string(control.decoded) + "App");
            }
        }
        EXPECT_TRUE(parse_network_policy_request(field.request(""))) << field.field;
    }
}

TEST(RequestParsersTest, DecodeAddressHexNeedsTheFamilysExactLength) {
    using Address = std::array<std::uint8_t, 16>;
    const struct {
        std::uint8_t family;
        std::string_view hex;
        std::optional<Address> address;
    } cases[] = {
        {4, "c0a8010a", Address{192, 168, 1, 10}},
        {4, "C0A8010A", Address{192, 168, 1, 10}},
        {6, "20010DB8000000000000000000000001", Address{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
        {0, "000102030405060708090a0b0c0d0e0f", Address{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {4, "c0a8010", std::nullopt},
        {4, "c0a8010a0", std::nullopt},
        {4, "20010db8000000000000000000000001", std::nullopt},
        {6, "c0a8010a", std::nullopt},
        {4, "c0a8010g", std::nullopt},
        {4, "+0a8010a", std::nullopt},
        {4, "", std::nullopt},
    };
    for (const auto& test : cases) {
        Address address;
        address.fill(0xEE);
        const bool valid = decode_address_hex(test.family, test.hex, address);
        EXPECT_EQ(valid, test.address.has_value()) << test.hex;
        Address expected;
        expected.fill(0xEE);
        EXPECT_EQ(address, test.address.value_or(expected)) << test.hex;
    }
}

// Mutated valid requests must only ever be refused or parsed into values inside their
// ranges; nothing may throw, crash or read outside the frame.
TEST(RequestParsersTest, MutatedRequestsNeverBreakTheReader) {
    const std::string seeds[] = {
        std::string(desktop_hello),
        frame("processModuleRequest", 1, R"("processId":1234,"creationTime100ns":133000000000000000)"),
        frame("setHistoryRetention", 1, R"("requestId":"a\"b\\c\u00e9","retentionDays":7)"),
        frame("recentActivityRequest", 1,
              R"("beforeUtc100ns":500,"beforeId":3,"pageSize":50,"fromUtc100ns":10,"toUtc100ns":20,"statusFilter":1)"),
        enable_request(),
        frame("retryNetworkPolicy", 1, R"("requestId":"r-1","policyId":"p-1")"),
        history_request(R"(,"fromUtc100ns":1,"toUtc100ns":9,"remoteFamily":4,"remoteAddressHex":"c0a8010a")"),
    };
    constexpr std::string_view alphabet = "{}[]\",:\\ u0123456789-.eEtrufalsn\x01\x7f\xff\xc3\xa9";
    std::mt19937 random(20240305);
    const auto pick = [&random](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[pick(std::size(seeds))];
        const int mutations = 1 + static_cast<int>(pick(4));
        for (int i = 0; i < mutations && !text.empty(); ++i) {
            const std::size_t at = pick(text.size());
            switch (pick(5)) {
            case 0: text[at] = alphabet[pick(alphabet.size())]; break;
            case 1: text.erase(at, 1 + pick(3)); break;
            case 2: text.insert(at, 1, alphabet[pick(alphabet.size())]); break;
            case 3: text.insert(at, text.substr(at, 1 + pick(12))); break;
            default: text.resize(at); break;
            }
        }
        const std::string_view view(text);
        EXPECT_NO_THROW({
            parse_hello_request(view);
            if (const auto request = parse_process_module_request(view)) {
                EXPECT_NE(request->process_id, 0u);
                EXPECT_NE(request->creation_time_100ns, 0u);
            }
            if (const auto request = parse_storage_request(view)) {
                EXPECT_FALSE(request->request_id.empty());
                EXPECT_LE(request->request_id.size(), max_request_string_bytes);
            }
            if (const auto request = parse_recent_activity_request(view)) {
                EXPECT_LT(request->from_utc_100ns, request->to_utc_100ns);
                EXPECT_GE(request->before_id, 0);
                EXPECT_LE(request->status_filter, 2);
            }
            if (const auto request = parse_history_request(view)) {
                EXPECT_FALSE(request->application_key.empty());
                EXPECT_GE(request->before_id, 0);
                EXPECT_LT(request->from_utc_100ns, request->to_utc_100ns);
                EXPECT_LE(request->today_from_utc_100ns, request->to_utc_100ns);
                EXPECT_LE(request->foreground_filter, 2);
                if (request->remote) {
                    EXPECT_TRUE(request->remote->family == 4 || request->remote->family == 6);
                    EXPECT_EQ(request->remote->port, 0);
                }
            }
            if (const auto request = parse_network_policy_request(view)) {
                const NetworkPolicyDefinition& definition = request->definition;
                EXPECT_EQ(request->request_id.empty(), request->kind == NetworkPolicyRequestKind::list);
                if (request->kind == NetworkPolicyRequestKind::enable) {
                    EXPECT_FALSE(definition.policy_id.empty());
                    EXPECT_LE(static_cast<int>(definition.scope), 2);
                    EXPECT_GE(definition.image_paths.size(), 1u);
                    EXPECT_LE(definition.image_paths.size(), max_request_array_strings);
                    EXPECT_EQ(definition.target_address.size(), definition.target_family == 0   ? 0u
                                                                : definition.target_family == 4 ? 4u
                                                                                                : 16u);
                }
            }
        }) << text;
    }
}

}  // namespace
}  // namespace vantrel
