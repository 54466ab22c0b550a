#include "agent/policy/policy_validation.h"

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "support/agent/fake_image_path_resolver.h"

namespace vantrel {
namespace {

namespace texts = policy_error_texts;

NetworkPolicyDefinition notepad() {
    NetworkPolicyDefinition definition;
    definition.policy_id = "vantrel-Policy-1";
    definition.scope = PolicyScope::application;
    definition.application_key = "file:c:\\windows\\notepad.exe";
    definition.image_paths = {"c:\\windows\\notepad.exe"};
    return definition;
}

std::string describe(const std::optional<PolicyErrorText>& refusal) {
    return refusal ? std::string(refusal->code) + ": " + std::string(refusal->message) : "accepted";
}

class PolicyValidationTest : public ::testing::Test {
protected:
    testing::FakeImagePathResolver resolver_;
};

TEST_F(PolicyValidationTest, RefusesWithTheFirstFailedCheck) {
    resolver_.aliases[L"c:\\windows\\system32\\svchos~1.exe"] = L"C:\\Windows\\System32\\svchost.exe";
    resolver_.aliases[L"c:\\links\\tool.exe"] = L"\\\\server\\share\\tool.exe";
    resolver_.aliases[L"c:\\links\\unfollowed.exe"] = L"";  // a link the resolver did not follow off the drives
    struct Case {
        const char* change;
        std::function<void(NetworkPolicyDefinition&)> apply;
        PolicyErrorText expected;
    };
    const Case cases[] = {
        {"empty id", [](auto& d) { d.policy_id.clear(); }, texts::invalid_policy_id},
        {"129-byte id", [](auto& d) { d.policy_id.assign(129, 'a'); }, texts::invalid_policy_id},
        {"id with a dot", [](auto& d) { d.policy_id = "policy.1"; }, texts::invalid_policy_id},
        {"id before images",
         [](auto& d) {
             d.policy_id = "a b";
             d.image_paths.clear();
         },
         texts::invalid_policy_id},
        {"no image", [](auto& d) { d.image_paths.clear(); }, texts::no_image},
        {"65 images", [](auto& d) { d.image_paths.assign(65, "c:\\a.exe"); }, texts::no_image},
        {"package key", [](auto& d) { d.application_key = "package:contoso"; }, texts::unsupported_identity},
        {"target with package key",
         [](auto& d) {
             d.scope = PolicyScope::target;
             d.application_key = "package:contoso";
         },
         texts::unsupported_identity},
        {"family 6 with 4 bytes",
         [](auto& d) {
             d.scope = PolicyScope::target;
             d.target_family = 6;
             d.target_address = {192, 0, 2, 1};
         },
         texts::invalid_target_address},
        {"family 5",
         [](auto& d) {
             d.scope = PolicyScope::target;
             d.target_family = 5;
             d.target_address = {192, 0, 2, 1};
         },
         texts::invalid_target_address},
        {"application with a target",
         [](auto& d) {
             d.target_family = 4;
             d.target_address = {192, 0, 2, 1};
         },
         texts::target_not_allowed},
        {"executable with address bytes",
         [](auto& d) {
             d.scope = PolicyScope::executable;
             d.target_address = {192, 0, 2, 1};
         },
         texts::target_not_allowed},
        {"relative", [](auto& d) { d.image_paths = {"notepad.exe"}; }, texts::image_path_not_absolute},
        {"current drive", [](auto& d) { d.image_paths = {"\\windows\\notepad.exe"}; }, texts::image_path_not_absolute},
        {"drive-relative", [](auto& d) { d.image_paths = {"c:notepad.exe"}; }, texts::image_path_not_absolute},
        {"share", [](auto& d) { d.image_paths = {"\\\\server\\share\\tool.exe"}; }, texts::image_path_not_local},
        {"share with slashes", [](auto& d) { d.image_paths = {"//server/share/tool.exe"}; },
         texts::image_path_not_local},
        {"extended-length", [](auto& d) { d.image_paths = {"\\\\?\\c:\\tools\\tool.exe"}; },
         texts::image_path_not_local},
        {"device namespace", [](auto& d) { d.image_paths = {"\\\\.\\pipe\\tool"}; }, texts::image_path_not_local},
        {"device name", [](auto& d) { d.image_paths = {"c:\\tools\\COM1.exe"}; }, texts::image_path_not_local},
        {"link to a share", [](auto& d) { d.image_paths = {"c:\\links\\tool.exe"}; }, texts::image_path_not_local},
        {"link not followed off the drives", [](auto& d) { d.image_paths = {"c:\\links\\unfollowed.exe"}; },
         texts::image_path_not_local},
        {"svchost", [](auto& d) { d.image_paths = {"C:\\Windows\\System32\\svchost.exe"}; }, texts::protected_image},
        {"svchost by short name", [](auto& d) { d.image_paths = {"c:\\windows\\system32\\SVCHOS~1.EXE"}; },
         texts::protected_image},
        {"svchost data stream", [](auto& d) { d.image_paths = {"c:\\windows\\system32\\svchost.exe::$DATA"}; },
         texts::protected_image},
        {"System in any case",
         [](auto& d) {
             d.image_paths = {"c:\\a.exe", "C:\\Windows\\SyStEm"};
         },
         texts::protected_image},
        {"the agent", [](auto& d) { d.image_paths = {"d:\\tools\\Vantrel.Agent.exe"}; }, texts::protected_image},
        {"lsass", [](auto& d) { d.image_paths = {"c:\\windows\\system32\\lsass.exe"}; }, texts::protected_image},
    };
    for (const Case& c : cases) {
        NetworkPolicyDefinition definition = notepad();
        c.apply(definition);
        EXPECT_EQ(describe(validate_policy(definition, resolver_)), describe(c.expected)) << c.change;
    }
}

TEST_F(PolicyValidationTest, NeverResolvesPathsOffTheLocalDrives) {
    for (const char* path : {"\\\\server\\share\\tool.exe", "\\\\?\\UNC\\server\\share\\tool.exe",
                             "\\\\.\\c:\\tool.exe", "c:\\temp\\nul", "tool.exe"}) {
        NetworkPolicyDefinition definition = notepad();
        definition.image_paths = {path};
        EXPECT_TRUE(validate_policy(definition, resolver_)) << path;
    }
    EXPECT_TRUE(resolver_.asked.empty());
}

TEST_F(PolicyValidationTest, ValidDefinitionComesBackWithOneCanonicalPathPerImage) {
    resolver_.aliases[L"c:\\apps\\tool~1\\tool.exe"] = L"C:\\Apps\\Tool\\Tool.exe";
    NetworkPolicyDefinition definition = notepad();
    definition.scope = PolicyScope::executable;
    definition.application_key = "process:42:unknown-start";
    definition.image_paths = {"C:\\Apps\\Tool\\Tool.EXE", "c:/apps/other/../tool/./tool.exe",
                              "c:\\apps\\TOOL~1\\tool.exe", "C:\\Apps\\Caf\xC3\x89.exe", "c:\\apps\\caf\xC3\x89.exe"};

    EXPECT_EQ(validate_policy(definition, resolver_), std::nullopt);
    EXPECT_EQ(definition.image_paths,
              (std::vector<std::string>{"c:\\apps\\tool\\tool.exe", "c:\\apps\\caf\xC3\x89.exe"}));
    EXPECT_EQ(definition.display_name, "tool");
    EXPECT_EQ(definition.source_surface, "unknown");
    EXPECT_EQ(definition.application_key, "process:42:unknown-start");
}

TEST_F(PolicyValidationTest, EmptyDisplayNameBecomesTheStemOfTheFirstImage) {
    const std::pair<const char*, const char*> cases[] = {
        {"c:\\windows\\notepad.exe", "notepad"}, {"c:\\tools\\archive.tar.exe", "archive.tar"},
        {"c:\\tools\\.hidden", ".hidden"},       {"c:\\tools\\no-extension", "no-extension"},
        {"c:\\tools\\app.exe:stream.x", "app"},  {"c:\\tools\\trailing.", "trailing"},
    };
    for (const auto& [path, stem] : cases) {
        NetworkPolicyDefinition definition = notepad();
        definition.image_paths = {path};
        ASSERT_EQ(validate_policy(definition, resolver_), std::nullopt) << path;
        EXPECT_EQ(definition.display_name, stem) << path;
    }

    NetworkPolicyDefinition named = notepad();
    named.display_name = "Editor";
    named.source_surface = "win32-ui-main";
    ASSERT_EQ(validate_policy(named, resolver_), std::nullopt);
    EXPECT_EQ(named.display_name, "Editor");
    EXPECT_EQ(named.source_surface, "win32-ui-main");
}

TEST_F(PolicyValidationTest, IPv4MappedTargetBecomesAnIPv4Target) {
    struct Case {
        std::uint8_t family;
        std::vector<std::uint8_t> address;
        std::uint8_t expected_family;
        std::vector<std::uint8_t> expected_address;
    };
    const std::vector<std::uint8_t> documentation_v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<std::uint8_t> compatible_v6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 2, 1};
    const Case cases[] = {
        {6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1}, 4, {192, 0, 2, 1}},
        {6, documentation_v6, 6, documentation_v6},
        {6, compatible_v6, 6, compatible_v6},
        {4, {192, 0, 2, 1}, 4, {192, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        NetworkPolicyDefinition definition = notepad();
        definition.scope = PolicyScope::target;
        definition.target_family = c.family;
        definition.target_address = c.address;
        ASSERT_EQ(validate_policy(definition, resolver_), std::nullopt);
        EXPECT_EQ(definition.target_family, c.expected_family);
        EXPECT_EQ(definition.target_address, c.expected_address);
    }
}

TEST_F(PolicyValidationTest, ImagePathThatIsNotUtf8IsASystemError) {
    NetworkPolicyDefinition definition = notepad();
    definition.image_paths = {"c:\\tools\\\xFF.exe"};
    try {
        validate_policy(definition, resolver_);
        FAIL() << "validated";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), 1113);  // ERROR_NO_UNICODE_TRANSLATION
        EXPECT_TRUE(std::string(error.what()).starts_with("Text is not valid UTF-8")) << error.what();
    }
}

}  // namespace
}  // namespace vantrel
