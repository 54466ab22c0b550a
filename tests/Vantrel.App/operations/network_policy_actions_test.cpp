// Which policy a block command enables or restores, and the texts of the agent's replies.
#include "Vantrel.App/operations/network_policy_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/operations/operation_fakes.h"

namespace vantrel::ui {
namespace {

client::ApplicationSummary application(std::string key, std::string image_path, std::string icon_path = {}) {
    client::ApplicationSummary summary;
    summary.key = std::move(key);
    summary.display_name = "Browser";
    summary.image_path = std::move(image_path);
    summary.icon_path = std::move(icon_path);
    return summary;
}

client::NetworkPolicyRecord policy(std::string id, std::string key, std::uint8_t state, std::uint8_t scope = 0) {
    client::NetworkPolicyRecord record;
    record.policyId = std::move(id);
    record.applicationKey = std::move(key);
    record.enabled = true;
    record.enforcementState = state;
    record.scope = scope;
    return record;
}

TargetRow target_row() {
    TargetRow row;
    row.key = "4:5db8d822:0";
    row.family = 4;
    row.address_hex = "5db8d822";
    row.address_text = "93.184.216.34";
    return row;
}

TEST(PlanApplicationBlockTest, ANewBlockNamesThePolicyByKeyAndImagePath) {
    const auto toggle = plan_application_block(application("file:c:\\x.exe", "C:\\x.exe"), {});
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->restore);
    const client::NetworkPolicyDefinition& definition = toggle->definition;
    EXPECT_EQ(definition.policyId,
              "vantrel-application-" + std::to_string(row_key_hash(std::string("file:c:\\x.exeC:\\x.exe"))));
    EXPECT_EQ(definition.scope, 0);
    EXPECT_EQ(definition.applicationKey, "file:c:\\x.exe");
    EXPECT_EQ(definition.displayName, "Browser");
    EXPECT_EQ(definition.targetFamily, 0);
    EXPECT_EQ(definition.targetAddressHex, "");
    EXPECT_EQ(definition.sourceSurface, "win32-ui-main");
    EXPECT_EQ(definition.imagePaths, (std::vector<std::string>{"C:\\x.exe"}));
}

TEST(PlanApplicationBlockTest, OnlyAFileKeyWithAnAbsoluteImagePathHasAnIdentity) {
    const struct {
        const char* key;
        const char* image_path;
        const char* icon_path;
        bool identity;
    } cases[] = {
        {"file:c:\\x.exe", "C:\\x.exe", "", true},
        {"file:c:\\x.exe", "c:/x.exe", "", true},
        {"file:\\\\server\\x.exe", "\\\\server\\share\\x.exe", "", true},
        {"package:Contoso.App", "C:\\x.exe", "", false},
        {"process:42", "C:\\x.exe", "", false},
        {"FILE:c:\\x.exe", "C:\\x.exe", "", false},
        {"file:x.exe", "x.exe", "", false},
        {"file:c:\\x.exe", "", "C:\\x.exe", false},  // the icon may come from another file
        {"file:c:\\x.exe", "C:", "", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(plan_application_block(application(test.key, test.image_path, test.icon_path), {}).has_value(),
                  test.identity)
            << test.key << " " << test.image_path;
    }
}

TEST(PlanApplicationBlockTest, AnEnforcedPolicyOfTheKeyInAnyCaseIsRestored) {
    const auto enforced =
        plan_application_block(application("file:c:\\x.exe", "C:\\x.exe"),
                               {policy("other", "file:c:\\y.exe", 1), policy("target", "file:c:\\x.exe", 1, 2),
                                policy("mine", "FILE:C:\\X.EXE", 1)});
    ASSERT_TRUE(enforced);
    EXPECT_TRUE(enforced->restore);
    EXPECT_EQ(enforced->definition.policyId, "mine");
}

TEST(PlanApplicationBlockTest, AnEnabledPolicyNotEnforcedIsEnabledAgainUnderItsOwnId) {
    for (const std::uint8_t state : {0, 2, 3, 4}) {
        const auto failed = plan_application_block(application("file:c:\\x.exe", "C:\\x.exe"),
                                                   {policy("mine", "file:c:\\x.exe", state)});
        ASSERT_TRUE(failed);
        EXPECT_FALSE(failed->restore);
        EXPECT_EQ(failed->definition.policyId, "mine");
    }
    client::NetworkPolicyRecord disabled = policy("old", "file:c:\\x.exe", 1);
    disabled.enabled = false;
    EXPECT_NE(plan_application_block(application("file:c:\\x.exe", "C:\\x.exe"), {disabled})->definition.policyId,
              "old");
}

TEST(PlanTargetBlockTest, ATargetBlockNamesTheTargetAndAcceptsARelativeImagePath) {
    const auto toggle = plan_target_block(application("file:x.exe", "x.exe"), target_row(), {});
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->definition.policyId,
              "vantrel-target-" + std::to_string(row_key_hash(std::string("file:x.exe4:5db8d822:0x.exe"))));
    EXPECT_EQ(toggle->definition.scope, 2);
    EXPECT_EQ(toggle->definition.targetFamily, 4);
    EXPECT_EQ(toggle->definition.targetAddressHex, "5db8d822");
    EXPECT_EQ(toggle->definition.sourceSurface, "win32-ui-target");
    EXPECT_FALSE(plan_target_block(application("file:x.exe", "", "C:\\x.exe"), target_row(), {}));
    EXPECT_FALSE(plan_target_block(application("package:x", "C:\\x.exe"), target_row(), {}));
}

TEST(PlanTargetBlockTest, AnEnforcedPolicyOfTheSameTargetIsRestored) {
    client::NetworkPolicyRecord other_address = policy("other", "file:x.exe", 1, 2);
    other_address.targetFamily = 4;
    other_address.targetAddressHex = "01020304";
    client::NetworkPolicyRecord same = policy("same", "file:x.exe", 1, 2);
    same.targetFamily = 4;
    same.targetAddressHex = "5DB8D822";
    const auto toggle = plan_target_block(application("file:x.exe", "x.exe"), target_row(), {other_address, same});
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->restore);
    EXPECT_EQ(toggle->definition.policyId, "same");
}

client::NetworkPolicyOperationResult reply(std::string code, std::string message, bool has_policy, bool enabled,
                                           std::uint8_t state) {
    client::NetworkPolicyOperationResult result;
    result.errorCode = std::move(code);
    result.errorMessage = std::move(message);
    result.hasPolicy = has_policy;
    result.policy.enabled = enabled;
    result.policy.enforcementState = state;
    return result;
}

TEST(PolicyReplyTextTest, EnableAndRetryRepliesGiveTheirTexts) {
    const struct {
        client::NetworkPolicyOperationResult result;
        std::wstring text;
    } cases[] = {
        {reply("", "", true, true, 1), L""},
        {reply("", "", false, false, 0), L"Network policy was not activated."},
        {reply("", "", true, true, 4), L"Network policy was not activated."},
        {reply("wfpUnavailable", "The filtering engine is not available.", true, true, 4),
         L"The filtering engine is not available."},
        {reply("wfpUnavailable", "", true, true, 4), L"wfpUnavailable"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(operation_result_text(test.result), test.text);
    }
}

TEST(PolicyReplyTextTest, ARestoreReplyStillBlockingIsAFailure) {
    const std::wstring not_restored = L"Network access was not restored.";
    const struct {
        client::NetworkPolicyOperationResult result;
        std::wstring text;
    } cases[] = {
        {reply("", "", true, false, 3), L""},
        {reply("", "", false, false, 0), L""},
        {reply("", "", true, true, 4), not_restored},
        {reply("", "", true, false, 1), not_restored},
        {reply("", "", true, false, 2), not_restored},
        {reply("policyNotFound", "No such policy.", false, false, 0), L"No such policy."},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(restore_result_text(test.result, not_restored), test.text);
    }
}

TEST(PolicyOperationsTest, EnableRetryAndRestoreReachTheAgent) {
    auto agent = std::make_shared<testing::ScriptedAgentClient>();
    agent->operation_result = reply("", "", true, true, 1);
    client::NetworkPolicyDefinition definition;
    definition.policyId = "vantrel-application-1";
    EXPECT_EQ(enable_policy_operation(agent, definition)(), L"");
    EXPECT_EQ(retry_policy_operation(agent, "p")(), L"");

    auto handoff = std::make_shared<testing::QueueHandoff>();
    testing::HeldThreads threads;
    std::vector<std::wstring> finished;
    start_policy_restore(threads.starter(), handoff, agent, "p", L"not restored",
                         [&](const std::wstring& error) { finished.push_back(error); });
    threads.run_all();
    handoff->drain();
    agent->failure = "The Agent did not answer in time";
    start_policy_restore(threads.starter(), handoff, agent, "p", L"not restored",
                         [&](const std::wstring& error) { finished.push_back(error); });
    threads.run_all();
    handoff->drain();
    EXPECT_EQ(finished, (std::vector<std::wstring>{L"not restored", L"The Agent did not answer in time"}));
    EXPECT_EQ(agent->calls, (std::vector<std::string>{"enable vantrel-application-1", "retry p", "disable p"}));
}

}  // namespace
}  // namespace vantrel::ui
