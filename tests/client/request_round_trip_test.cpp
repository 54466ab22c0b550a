// The desktop's request texts through the agent's own request parsers: every value must
// come back as it was written, and the desktop's limits must be exactly the agent's.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host/json_reader.h"
#include "agent/host/request_parsers.h"
#include "client/decoding_test_support.h"
#include "client/request_writer.h"

namespace vantrel::client {
namespace {

using testing::with;

static_assert(max_request_string_bytes == vantrel::max_request_string_bytes);
static_assert(max_policy_image_paths == vantrel::max_request_array_strings);
static_assert(max_request_bytes == vantrel::max_request_document_bytes);

NetworkPolicyDefinition definition_with_target(std::uint8_t family, std::string address_hex) {
    NetworkPolicyDefinition definition;
    definition.policyId = "vantrel-application-77 \"quoted\" \\ /";
    definition.scope = family == 0 ? 0 : 2;
    definition.applicationKey = "file:c:\\program files\\zo\xc3\xab\\z.exe";
    definition.displayName = "Zo\xc3\xab \xe4\xb8\xad \x7f";
    definition.targetFamily = family;
    definition.targetAddressHex = std::move(address_hex);
    definition.sourceSurface = "win32-ui-main";
    definition.imagePaths = {"C:\\Program Files\\Zo\xc3\xab\\z.exe", "\\\\?\\D:\\z.exe"};
    return definition;
}

void expect_parsed_as_sent(const NetworkPolicyDefinition& sent, const std::vector<std::uint8_t>& target_bytes) {
    const std::optional<NetworkPolicyRequest> request =
        parse_network_policy_request(build_enable_policy_request("native-1-0", sent));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, NetworkPolicyRequestKind::enable);
    EXPECT_EQ(request->request_id, "native-1-0");
    const vantrel::NetworkPolicyDefinition& parsed = request->definition;
    EXPECT_EQ(parsed.policy_id, sent.policyId);
    EXPECT_EQ(static_cast<int>(parsed.scope), sent.scope);
    EXPECT_EQ(parsed.application_key, sent.applicationKey);
    EXPECT_EQ(parsed.display_name, sent.displayName);
    EXPECT_EQ(parsed.target_family, sent.targetFamily);
    EXPECT_EQ(parsed.target_address, target_bytes);
    EXPECT_EQ(parsed.source_surface, sent.sourceSurface);
    EXPECT_EQ(parsed.image_paths, sent.imagePaths);
}

TEST(RequestRoundTripTest, HelloAndListPass) {
    EXPECT_TRUE(parse_hello_request(build_hello_request()));
    const auto list = parse_network_policy_request(build_list_policies_request());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->kind, NetworkPolicyRequestKind::list);
}

TEST(RequestRoundTripTest, EnableDefinitionComesBackFieldByField) {
    expect_parsed_as_sent(definition_with_target(0, ""), {});
    expect_parsed_as_sent(definition_with_target(4, "C0a80001"), {0xc0, 0xa8, 0x00, 0x01});
    expect_parsed_as_sent(definition_with_target(6, "20010db800000000000000000000ab01"),
                          {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0x01});
}

// A program whose version resource names it "Tab<TAB>App": the desktop's block carries that
// name to the agent, which takes it back as it was.
TEST(RequestRoundTripTest, DisplayNameWithTabsAndLineBreaksComesBackAsWritten) {
    for (const std::string name : {"Tab\tApp", "Two\r\nLines\n", "\t"}) {
        NetworkPolicyDefinition definition = definition_with_target(0, "");
        definition.displayName = name;
        expect_parsed_as_sent(definition, {});
    }
}

TEST(RequestRoundTripTest, DisableAndRetryCarryTheirIds) {
    const struct {
        std::string text;
        NetworkPolicyRequestKind kind;
    } cases[] = {
        {build_disable_policy_request("native-9-3", "p\"1"), NetworkPolicyRequestKind::disable},
        {build_retry_policy_request("native-9-3", "p\"1"), NetworkPolicyRequestKind::retry},
    };
    for (const auto& c : cases) {
        const auto request = parse_network_policy_request(c.text);
        ASSERT_TRUE(request) << c.text;
        EXPECT_EQ(request->kind, c.kind);
        EXPECT_EQ(request->request_id, "native-9-3");
        EXPECT_EQ(request->definition.policy_id, "p\"1");
    }
}

TEST(RequestRoundTripTest, HistoryWithAndWithoutTarget) {
    const auto untargeted = parse_history_request(
        build_history_request("file:c:\\a.exe", 900, 9223372036854775807, 200, 100, 200, 1, nullptr));
    ASSERT_TRUE(untargeted);
    EXPECT_EQ(untargeted->application_key, "file:c:\\a.exe");
    EXPECT_EQ(untargeted->before_utc_100ns, 900u);
    EXPECT_EQ(untargeted->before_id, 9223372036854775807);
    EXPECT_EQ(untargeted->page_size, 200u);
    EXPECT_EQ(untargeted->from_utc_100ns, 100u);
    EXPECT_EQ(untargeted->to_utc_100ns, 200u);
    EXPECT_EQ(untargeted->today_from_utc_100ns, 100u);
    EXPECT_EQ(untargeted->foreground_filter, 1u);
    EXPECT_EQ(untargeted->trend_bucket_seconds, 900u);
    EXPECT_FALSE(untargeted->remote);

    const EndpointRecord target{6, "fe800000000000000000000000000001", 12, 443, "host"};
    const auto targeted = parse_history_request(build_history_request("a", 0, 0, 500, 0, 1, 2, &target));
    ASSERT_TRUE(targeted);
    ASSERT_TRUE(targeted->remote);
    EXPECT_EQ(targeted->remote->family, 6u);
    const std::array<std::uint8_t, 16> address{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    EXPECT_EQ(targeted->remote->address, address);
    EXPECT_EQ(targeted->remote->scope_id, 12u);
    EXPECT_EQ(targeted->remote->port, 0u);
    EXPECT_EQ(targeted->page_size, 500u);
    EXPECT_EQ(targeted->foreground_filter, 2u);
}

TEST(RequestRoundTripTest, RecentActivityAndModules) {
    const auto recent = parse_recent_activity_request(build_recent_activity_request(5, 6, 1000, 7, 8, 2));
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->before_utc_100ns, 5u);
    EXPECT_EQ(recent->before_id, 6);
    EXPECT_EQ(recent->page_size, 1000u);
    EXPECT_EQ(recent->from_utc_100ns, 7u);
    EXPECT_EQ(recent->to_utc_100ns, 8u);
    EXPECT_EQ(recent->status_filter, 2u);

    const auto modules = parse_process_module_request(build_process_module_request(4294967295u, 133500000000000000));
    ASSERT_TRUE(modules);
    EXPECT_EQ(modules->process_id, 4294967295u);
    EXPECT_EQ(modules->creation_time_100ns, 133500000000000000u);
}

TEST(RequestRoundTripTest, StorageStatusCarriesItsRequestId) {
    const auto storage = parse_storage_request(build_storage_status_request("native-5-1"));
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->kind, StorageRequestKind::get_status);
    EXPECT_EQ(storage->request_id, "native-5-1");
}

// Each limit: the builder's text at the limit passes the agent's parser; one more is
// refused by the builder, and by the parser when the same text is made one longer.
TEST(RequestRoundTripTest, LimitsAreTheAgents) {
    NetworkPolicyDefinition definition = definition_with_target(0, "");

    definition.imagePaths = {std::string(max_request_string_bytes, '\\')};  // escaped, twice as long
    const std::string longest_path = build_enable_policy_request("r", definition);
    ASSERT_TRUE(parse_network_policy_request(longest_path));
    EXPECT_FALSE(parse_network_policy_request(with(longest_path, R"("imagePaths":[")", R"("imagePaths":["a)")));
    definition.imagePaths[0].push_back('a');
    EXPECT_THROW(build_enable_policy_request("r", definition), std::invalid_argument);

    definition.imagePaths.assign(max_policy_image_paths, "C:\\z.exe");
    const std::string most_paths = build_enable_policy_request("r", definition);
    ASSERT_TRUE(parse_network_policy_request(most_paths));
    EXPECT_FALSE(parse_network_policy_request(with(most_paths, R"("]})", R"(","C:\\z.exe"]})")));
    definition.imagePaths.push_back("C:\\z.exe");
    EXPECT_THROW(build_enable_policy_request("r", definition), std::invalid_argument);

    // 63 long escaped paths, then the display name and a 64th path pad the text to the limit.
    definition.imagePaths.assign(max_policy_image_paths - 1, std::string(max_request_string_bytes, '\\'));
    definition.imagePaths.emplace_back();
    definition.displayName.clear();
    std::size_t missing = max_request_bytes - build_enable_policy_request("r", definition).size();
    definition.displayName.assign(std::min(missing, max_request_string_bytes), 'n');
    missing -= definition.displayName.size();
    ASSERT_LE(missing, max_request_string_bytes);
    definition.imagePaths.back().assign(missing, 'p');
    const std::string largest = build_enable_policy_request("r", definition);
    ASSERT_EQ(largest.size(), max_request_bytes);
    ASSERT_TRUE(parse_network_policy_request(largest));
    EXPECT_FALSE(parse_network_policy_request(with(largest, R"("sourceSurface":")", R"("sourceSurface":"s)")));
    definition.sourceSurface.push_back('s');
    EXPECT_THROW(build_enable_policy_request("r", definition), std::invalid_argument);
}

}  // namespace
}  // namespace vantrel::client
