// Rows against the enforced network policies.
#include "Vantrel.App/network_block_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::ui {
namespace {

using client::NetworkPolicyRecord;

NetworkPolicyRecord policy(std::uint8_t scope, std::string key, std::uint8_t state = 1, bool enabled = true) {
    NetworkPolicyRecord record;
    record.policyId = std::string(1, 'p');
    record.scope = scope;
    record.applicationKey = std::move(key);
    record.enforcementState = state;
    record.enabled = enabled;
    return record;
}

NetworkPolicyRecord target_policy(std::string key, std::uint8_t family, std::string hex) {
    NetworkPolicyRecord record = policy(2, std::move(key));
    record.targetFamily = family;
    record.targetAddressHex = std::move(hex);
    return record;
}

TEST(NetworkBlockStateTest, OnlyEnabledEnforcedPoliciesCount) {
    for (std::uint8_t state : {0, 2, 3, 4}) {
        EXPECT_EQ(match_policy("app", "", std::vector{policy(0, "app", state)}), NetworkBlockState::none) << +state;
    }
    EXPECT_EQ(match_policy("app", "", std::vector{policy(0, "app", 1, false)}), NetworkBlockState::none);
    EXPECT_EQ(match_policy("app", "", std::vector{policy(0, "app")}), NetworkBlockState::blocked);
    EXPECT_EQ(match_policy("app", "", std::vector<NetworkPolicyRecord>{}), NetworkBlockState::none);
}

TEST(NetworkBlockStateTest, KeysMatchIgnoringAsciiCaseOnly) {
    EXPECT_TRUE(policy_texts_match("App\xc3\x84", "aPP\xc3\x84"));
    EXPECT_FALSE(policy_texts_match("app", "apps"));
    EXPECT_FALSE(policy_texts_match("", ""));
    EXPECT_FALSE(policy_texts_match("\xc3\x84", "\xc3\xa4"));  // Ä and ä differ outside ASCII
}

TEST(NetworkBlockStateTest, ExecutablePolicyMatchesEitherSubjectPath) {
    NetworkPolicyRecord executable = policy(1, "other");
    executable.subjects.push_back({0, "\\device\\harddiskvolume2\\a.exe", "C:\\A.exe"});
    const std::vector policies{executable};
    EXPECT_EQ(match_policy("app", "c:\\a.exe", policies), NetworkBlockState::blocked);
    EXPECT_EQ(match_policy("app", "\\Device\\HarddiskVolume2\\a.exe", policies), NetworkBlockState::blocked);
    EXPECT_EQ(match_policy("app", "", policies), NetworkBlockState::none);
}

TEST(NetworkBlockStateTest, ApplicationPolicyWinsOverTargetPoliciesWhereverItStands) {
    EXPECT_EQ(match_policy("app", "", std::vector{target_policy("app", 4, "01020304")}), NetworkBlockState::partial);
    EXPECT_EQ(match_policy("app", "", std::vector{target_policy("app", 4, "01020304"), policy(0, "APP")}),
              NetworkBlockState::blocked);
}

TEST(NetworkBlockStateTest, TargetPolicyNeedsTheFamilyAndAddressInAnyCase) {
    const std::vector policies{target_policy("app", 4, "0a0b0c0d")};
    EXPECT_TRUE(match_target_policy("app", "", 4, "0A0B0C0D", policies));
    EXPECT_FALSE(match_target_policy("app", "", 6, "0a0b0c0d", policies));
    EXPECT_FALSE(match_target_policy("app", "", 4, "0a0b0c0e", policies));
    EXPECT_TRUE(match_target_policy("app", "", 6, "00", std::vector{policy(0, "app")}));  // blocked as a whole
    EXPECT_FALSE(match_target_policy("app", "", 4, "0a0b0c0d", std::vector<NetworkPolicyRecord>{}));
}

TEST(NetworkBlockStateTest, EmptyTextsNeverMatch) {
    NetworkPolicyRecord executable = policy(1, "other");
    executable.subjects.push_back({0, "", ""});
    const std::vector policies{policy(0, ""), executable, target_policy("", 4, "")};
    EXPECT_EQ(match_policy("", "", policies), NetworkBlockState::none);
    EXPECT_FALSE(match_target_policy("", "", 4, "", policies));
    EXPECT_FALSE(match_target_policy("app", "", 4, "", std::vector{target_policy("app", 4, "")}));
}

TEST(NetworkBlockStateTest, AnIndexAnswersEveryRowAsTheListDoes) {
    NetworkPolicyRecord executable = policy(1, "other");
    executable.subjects.push_back({0, "\\\\?\\C:\\Tools\\b.exe", "C:\\Tools\\B.exe"});
    const std::vector policies{policy(0, "file:a"), executable, target_policy("file:c", 6, "FE80"),
                               policy(0, "file:d", 2), target_policy("file:e", 4, "0a000001")};
    const PolicyIndex index(policies);
    const struct {
        const char* key;
        const char* image;
        NetworkBlockState expected;
    } rows[] = {
        {"FILE:A", "", NetworkBlockState::blocked},
        {"file:b", "c:\\tools\\b.exe", NetworkBlockState::blocked},
        {"file:c", "", NetworkBlockState::partial},
        {"file:d", "", NetworkBlockState::none},
        {"file:e", "c:\\tools\\a.exe", NetworkBlockState::partial},
        {"file:f", "", NetworkBlockState::none},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(index.match(row.key, row.image), row.expected) << row.key;
    }
    EXPECT_TRUE(index.match_target("file:c", "", 6, "fe80"));
    EXPECT_FALSE(index.match_target("file:c", "", 4, "fe80"));
    EXPECT_TRUE(index.match_target("file:b", "C:\\TOOLS\\B.EXE", 4, "7f000001"));  // the executable is blocked
}

}  // namespace
}  // namespace vantrel::ui
