#include "agent/policy/image_path_resolver.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "agent/policy/policy_validation.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A folder with "Mixed Case\Vantrel.Agent.exe" in it; `base` is the folder's own final path.
class SystemImagePathResolverTest : public ::testing::Test {
protected:
    SystemImagePathResolverTest() {
        fs::create_directories(folder_.path() / L"Mixed Case");
        std::ofstream(folder_.path() / L"Mixed Case" / L"Vantrel.Agent.exe") << "MZ";
        base_ = resolver_.resolve(folder_.path().wstring()).value();
    }

    testing::TemporaryFolder folder_;
    SystemImagePathResolver resolver_;
    std::wstring base_;
};

TEST_F(SystemImagePathResolverTest, ExistingFileResolvesToItsNameOnDisk) {
    const std::wstring spelled = folder_.path().wstring() + L"/MIXED CASE/./other/../vantrel.agent.EXE";

    EXPECT_EQ(resolver_.resolve(spelled), base_ + L"\\Mixed Case\\Vantrel.Agent.exe");
    EXPECT_TRUE(base_.size() > 3 && base_[1] == L':' && base_[2] == L'\\') << base_;
}

TEST_F(SystemImagePathResolverTest, MissingElementsFollowTheResolvedFolder) {
    const std::wstring missing = folder_.path().wstring() + L"\\mixed case\\Missing\\app.exe";

    EXPECT_EQ(resolver_.resolve(missing), base_ + L"\\Mixed Case\\Missing\\app.exe");
}

TEST_F(SystemImagePathResolverTest, ShortNameOfAProtectedProgramIsRefused) {
    const std::wstring long_path = (folder_.path() / L"Mixed Case" / L"Vantrel.Agent.exe").wstring();
    wchar_t short_path[MAX_PATH];
    const DWORD length = GetShortPathNameW(long_path.c_str(), short_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || std::wstring(short_path).ends_with(L"Vantrel.Agent.exe")) {
        GTEST_SKIP() << "the volume keeps no short names";
    }

    NetworkPolicyDefinition definition;
    definition.policy_id = "p1";
    definition.application_key = "file:x";
    definition.image_paths = {std::string(short_path, short_path + length)};  // ASCII
    const auto refusal = validate_policy(definition, resolver_);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, policy_error_codes::protected_image);
}

}  // namespace
}  // namespace vantrel
