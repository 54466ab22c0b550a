// The request texts byte for byte, their escapes, every refusal and the request ids.
#include "client/request_writer.h"

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/decoding_test_support.h"

namespace vantrel::client {
namespace {

// A complete definition whose texts need no escapes; tests change one field at a time.
NetworkPolicyDefinition plain_definition() {
    return {.policyId = "vantrel-application-1",
            .scope = 0,
            .applicationKey = "file:c:\\t.exe",
            .displayName = "T",
            .targetFamily = 0,
            .targetAddressHex = "",
            .sourceSurface = "win32-ui-main",
            .imagePaths = {"C:\\t.exe"}};
}

TEST(RequestWriterTest, WritesEachRequestByteForByte) {
    NetworkPolicyDefinition targeted = plain_definition();
    targeted.scope = 2;
    targeted.targetFamily = 6;
    targeted.targetAddressHex = "20010db8000000000000000000000001";
    targeted.imagePaths = {"C:\\t.exe", "D:\\t.exe"};
    const EndpointRecord target{4, "c0a80001", 7, 443, "ignored.example"};
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {build_hello_request(),
         R"({"protocolVersion":1,"messageType":"helloRequest","sequence":0,"payload":{"minimumVersion":1,"maximumVersion":1}})"},
        {build_list_policies_request(),
         R"({"protocolVersion":1,"messageType":"listNetworkPolicies","sequence":1,"payload":{}})"},
        {build_disable_policy_request("native-5-0", "p"),
         R"({"protocolVersion":1,"messageType":"disableNetworkPolicy","sequence":1,"payload":{"requestId":"native-5-0","policyId":"p"}})"},
        {build_retry_policy_request("r", "p"),
         R"({"protocolVersion":1,"messageType":"retryNetworkPolicy","sequence":1,"payload":{"requestId":"r","policyId":"p"}})"},
        {build_enable_policy_request("r", plain_definition()),
         R"({"protocolVersion":1,"messageType":"enableNetworkPolicy","sequence":1,"payload":{"requestId":"r","policy":)"
         R"({"policyId":"vantrel-application-1","scope":0,"applicationKey":"file:c:\\t.exe","displayName":"T",)"
         R"("targetFamily":null,"targetAddressHex":"","sourceSurface":"win32-ui-main","imagePaths":["C:\\t.exe"]}}})"},
        {build_enable_policy_request("r", targeted),
         R"({"protocolVersion":1,"messageType":"enableNetworkPolicy","sequence":1,"payload":{"requestId":"r","policy":)"
         R"({"policyId":"vantrel-application-1","scope":2,"applicationKey":"file:c:\\t.exe","displayName":"T",)"
         R"("targetFamily":6,"targetAddressHex":"20010db8000000000000000000000001","sourceSurface":"win32-ui-main",)"
         R"("imagePaths":["C:\\t.exe","D:\\t.exe"]}}})"},
        {build_history_request("a", 18446744073709551615u, 9223372036854775807, 500, 10, 20, 2, nullptr),
         R"({"protocolVersion":1,"messageType":"historyRequest","sequence":1,"payload":{"applicationKey":"a",)"
         R"("beforeUtc100ns":18446744073709551615,"beforeId":9223372036854775807,"pageSize":500,"fromUtc100ns":10,)"
         R"("toUtc100ns":20,"todayFromUtc100ns":10,"foregroundFilter":2,"trendBucketSeconds":900,"remoteFamily":0,)"
         R"("remoteAddressHex":"","remoteScopeId":0}})"},
        {build_history_request("a", 0, 0, 1, 0, 1, 0, &target),
         R"({"protocolVersion":1,"messageType":"historyRequest","sequence":1,"payload":{"applicationKey":"a",)"
         R"("beforeUtc100ns":0,"beforeId":0,"pageSize":1,"fromUtc100ns":0,"toUtc100ns":1,"todayFromUtc100ns":0,)"
         R"("foregroundFilter":0,"trendBucketSeconds":900,"remoteFamily":4,"remoteAddressHex":"c0a80001",)"
         R"("remoteScopeId":7}})"},
        {build_process_module_request(4294967295u, 1),
         R"({"protocolVersion":1,"messageType":"processModuleRequest","sequence":1,"payload":{"processId":4294967295,)"
         R"("creationTime100ns":1}})"},
        {build_recent_activity_request(5, 6, 1000, 7, 8, 1),
         R"({"protocolVersion":1,"messageType":"recentActivityRequest","sequence":1,"payload":{"beforeUtc100ns":5,)"
         R"("beforeId":6,"pageSize":1000,"fromUtc100ns":7,"toUtc100ns":8,"statusFilter":1}})"},
        {build_storage_status_request("native-1-0"),
         R"({"protocolVersion":1,"messageType":"getStorageStatus","sequence":1,"payload":{"requestId":"native-1-0"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
    EXPECT_EQ(build_hello_request().size(), 113u);
    EXPECT_EQ(build_list_policies_request().size(), 83u);
}

TEST(RequestWriterTest, EscapesOnlyQuoteBackslashAndControlBytes) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", R"("")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\t", R"("\t")"},
        {"\b\n\f\r", R"("\b\n\f\r")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\x01", R"("\u0001")"},
        {"\x1f", R"("\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"a/b", R"("a/b")"},
        {"Zo\xc3\xab \xe4\xb8\xad", "\"Zo\xc3\xab \xe4\xb8\xad\""},
        {"\xff\xc3", "\"\xff\xc3\""},  // not UTF-8: copied all the same
        {"\"\\\t\x01", R"("\"\\\t\u0001")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_request_string(c.text), c.expected);
    }
}

TEST(RequestWriterTest, EnableWritesEveryTextEscaped) {
    NetworkPolicyDefinition definition = plain_definition();
    definition.policyId = "\"\\/";
    definition.displayName = "Zo\xc3\xab";
    definition.targetAddressHex = "kept without a family";
    const std::string text = build_enable_policy_request("r", definition);
    EXPECT_NE(text.find(R"("policyId":"\"\\/")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"displayName\":\"Zo\xc3\xab\""), std::string::npos) << text;
    EXPECT_NE(text.find(R"("targetFamily":null,"targetAddressHex":"kept without a family")"), std::string::npos)
        << text;
}

// A program may lay the name it gives itself out with tabs and line breaks ("Tab<TAB>App"),
// and the desktop blocks it by that name: the display name is written with them, escaped.
// Every other text names a file, an application, a policy, a request or an address and
// takes no control character; neither does the display name take any other.
TEST(RequestWriterTest, OnlyTheDisplayNameKeepsTabsAndLineBreaks) {
    const struct {
        std::string_view field;
        void (*place)(NetworkPolicyDefinition& definition, const std::string& control);
    } fields[] = {
        {"displayName", [](auto& d, const auto& control) { d.displayName = "Tab" + control + "App"; }},
        {"policyId", [](auto& d, const auto& control) { d.policyId += control; }},
        {"applicationKey", [](auto& d, const auto& control) { d.applicationKey += control; }},
        {"targetAddressHex", [](auto& d, const auto& control) { d.targetAddressHex = control; }},
        {"sourceSurface", [](auto& d, const auto& control) { d.sourceSurface += control; }},
        {"imagePaths", [](auto& d, const auto& control) { d.imagePaths.back() += control; }},
    };
    const struct {
        std::string control;
        bool layout;               // lays a name out
        std::string_view escaped;  // as a display name carries it
    } controls[] = {
        {"\t", true, R"(\t)"}, {"\n", true, R"(\n)"}, {"\r\n", true, R"(\r\n)"}, {{"\0", 1}, false, ""},
        {"\x01", false, ""},   {"\x1b", false, ""},   {"\v", false, ""},
    };
    for (const auto& field : fields) {
        for (const auto& control : controls) {
            SCOPED_TRACE(std::string(field.field) + " with " + escape_request_string(control.control));
            NetworkPolicyDefinition definition = plain_definition();
            field.place(definition, control.control);
            if (field.field != "displayName" || !control.layout) {
                EXPECT_EQ(
                    testing::error_text<std::invalid_argument>([&] { build_enable_policy_request("r", definition); }),
                    "Agent request text is not UTF-8 or holds a control character");
                continue;
            }
            const std::string text = build_enable_policy_request("r", definition);
            EXPECT_NE(text.find("\"displayName\":\"Tab" + std::string(control.escaped) + "App\""), std::string::npos)
                << text;
        }
    }
    const EndpointRecord target{4, "c0a8\t0001", 0, 0, ""};
    EXPECT_EQ(
        testing::error_text<std::invalid_argument>([&] { build_history_request("a", 0, 0, 1, 0, 1, 0, &target); }),
        "Agent request text is not UTF-8 or holds a control character");
    EXPECT_EQ(testing::error_text<std::invalid_argument>([] { build_disable_policy_request("r\t", "p"); }),
              "Agent request text is not UTF-8 or holds a control character");
}

TEST(RequestWriterTest, RefusesWhatTheAgentWouldRefuse) {
    const auto with_definition = [](auto change) {
        NetworkPolicyDefinition definition = plain_definition();
        change(definition);
        return [definition] { build_enable_policy_request("r", definition); };
    };
    const std::string longest(max_request_string_bytes, 'a');
    const std::string too_long(max_request_string_bytes + 1, 'a');
    const EndpointRecord family_5{5, "c0a80001", 0, 0, ""};
    const EndpointRecord long_target{6, too_long, 0, 0, ""};
    const struct {
        std::function<void()> build;
        std::string expected;
    } cases[] = {
        {[] { build_disable_policy_request("", "p"); }, "A network policy ID is required"},
        {[] { build_disable_policy_request("r", ""); }, "A network policy ID is required"},
        {[] { build_retry_policy_request("", "p"); }, "A network policy ID is required"},
        {[] { build_retry_policy_request("r", ""); }, "A network policy ID is required"},
        {[&] { build_retry_policy_request("r", too_long); }, "Agent request text exceeds 4096 bytes"},
        {[&] { build_disable_policy_request(too_long, "p"); }, "Agent request text exceeds 4096 bytes"},
        {[] { build_enable_policy_request("", plain_definition()); }, "Incomplete network policy definition"},
        {with_definition([](auto& d) { d.policyId.clear(); }), "Incomplete network policy definition"},
        {with_definition([](auto& d) { d.imagePaths.clear(); }), "Incomplete network policy definition"},
        {with_definition([&](auto& d) { d.imagePaths.assign(max_policy_image_paths + 1, "C:\\t.exe"); }),
         "A network policy names more than 64 image paths"},
        {with_definition([&](auto& d) { d.imagePaths.push_back(too_long); }), "Agent request text exceeds 4096 bytes"},
        {with_definition([&](auto& d) { d.displayName = too_long; }), "Agent request text exceeds 4096 bytes"},
        {with_definition([](auto& d) { d.imagePaths = {std::string("C:\\x\0.exe", 9)}; }),
         "Agent request text is not UTF-8 or holds a control character"},
        {with_definition([](auto& d) { d.displayName = "T\x1b"; }),
         "Agent request text is not UTF-8 or holds a control character"},
        {with_definition([](auto& d) { d.applicationKey = "file:c:\\\xff.exe"; }),
         "Agent request text is not UTF-8 or holds a control character"},
        {[] { build_disable_policy_request("r\x01", "p"); },
         "Agent request text is not UTF-8 or holds a control character"},
        {with_definition([&](auto& d) { d.imagePaths.assign(max_policy_image_paths, std::string(4096, '\\')); }),
         "Agent request exceeds 512 KiB"},
        {[] { build_history_request("", 0, 0, 1, 0, 1, 0, nullptr); }, "Invalid history request"},
        {[] { build_history_request("a", 0, -1, 1, 0, 1, 0, nullptr); }, "Invalid history request"},
        {[] { build_history_request("a", 0, 0, 0, 0, 1, 0, nullptr); }, "Invalid history request"},
        {[] { build_history_request("a", 0, 0, 501, 0, 1, 0, nullptr); }, "Invalid history request"},
        {[] { build_history_request("a", 0, 0, 1, 1, 1, 0, nullptr); }, "Invalid history request"},
        {[] { build_history_request("a", 0, 0, 1, 0, 1, 3, nullptr); }, "Invalid history request"},
        {[&] { build_history_request("a", 0, 0, 501, 0, 1, 0, &family_5); }, "Invalid history request"},
        {[&] { build_history_request("a", 0, 0, 1, 0, 1, 0, &family_5); }, "Invalid history target"},
        {[&] { build_history_request(too_long, 0, 0, 1, 0, 1, 0, nullptr); }, "Agent request text exceeds 4096 bytes"},
        {[&] { build_history_request("a", 0, 0, 1, 0, 1, 0, &long_target); }, "Agent request text exceeds 4096 bytes"},
        {[] { build_process_module_request(0, 1); }, "A live process identity is required"},
        {[] { build_storage_status_request(""); }, "A request ID is required"},
        {[] { build_process_module_request(1, 0); }, "A live process identity is required"},
        {[] { build_recent_activity_request(0, -1, 1, 0, 1, 0); }, "Invalid recent activity request"},
        {[] { build_recent_activity_request(0, 0, 0, 0, 1, 0); }, "Invalid recent activity request"},
        {[] { build_recent_activity_request(0, 0, 1001, 0, 1, 0); }, "Invalid recent activity request"},
        {[] { build_recent_activity_request(0, 0, 1, 2, 1, 0); }, "Invalid recent activity request"},
        {[] { build_recent_activity_request(0, 0, 1, 0, 1, 3); }, "Invalid recent activity request"},
        // The limits themselves are accepted.
        {[&] { build_retry_policy_request(longest, longest); }, testing::no_error},
        {with_definition([&](auto& d) { d.imagePaths.assign(max_policy_image_paths, longest); }), testing::no_error},
        {[] { build_history_request("a", 0, 0, 500, 0, 1, 2, nullptr); }, testing::no_error},
        {[] { build_recent_activity_request(0, 0, 1000, 0, 1, 2); }, testing::no_error},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(testing::error_text<std::invalid_argument>(cases[i].build), cases[i].expected) << "case " << i;
    }
}

TEST(RequestWriterTest, RequestIdsStayDistinctAcrossThreads) {
    constexpr int threads = 8;
    constexpr int ids_per_thread = 2000;
    std::vector<std::vector<std::string>> made(threads);
    {
        std::vector<std::jthread> workers;
        for (auto& ids : made) {
            workers.emplace_back([&ids] {
                for (int i = 0; i < ids_per_thread; ++i) {
                    ids.push_back(make_request_id());
                }
            });
        }
    }
    std::set<std::string> distinct;
    for (const auto& ids : made) {
        distinct.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * ids_per_thread));
    const std::string id = *distinct.begin();
    ASSERT_TRUE(id.starts_with("native-")) << id;
    const std::size_t hyphen = id.rfind('-');
    EXPECT_GT(hyphen, 7u);
    EXPECT_EQ(id.find_first_not_of("0123456789", 7), hyphen) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789", hyphen + 1), std::string::npos) << id;
}

}  // namespace
}  // namespace vantrel::client
