#include "agent/identity/application_key.h"

#include <fstream>

#include <gtest/gtest.h>

#include "agent/identity/lexical_path.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

struct IdentityParts {
    std::uint32_t pid = 1234;
    std::optional<std::uint64_t> start;
    std::optional<std::wstring> image_path;
    std::optional<std::wstring> package_family;
};

ProcessIdentity identity_of(const IdentityParts& parts) {
    ProcessIdentity identity;
    identity.pid = parts.pid;
    if (parts.start) {
        identity.start_status = IdentityStatus::ok;
        identity.key = ProcessKey{parts.pid, *parts.start};
    }
    if (parts.image_path) {
        identity.image_path = IdentityField::read(*parts.image_path);
    }
    if (parts.package_family) {
        identity.package_family_name = IdentityField::read(*parts.package_family);
    }
    return identity;
}

TEST(MakeApplicationKeyTest, ChoosesTheFirstFormWithValues) {
    // A drive no prefix maps, so the key path is only normalised lexically.
    const std::wstring image = L"Q:\\Apps\\Tool.EXE";
    const std::wstring family = L"Contoso.Tool_8wekyb3d8bbwe";
    const std::pair<IdentityParts, std::wstring> cases[] = {
        {{0, 1, image, family}, L"system:unowned-network"},
        {{4, 1, image, family}, L"system:kernel"},
        {{1234, 99, image, family}, L"package:Contoso.Tool_8wekyb3d8bbwe"},
        {{1234, 99, image, L""}, L"file:q:\\apps\\tool.exe"},
        {{1234, std::nullopt, image, std::nullopt}, L"file:q:\\apps\\tool.exe"},
        {{1234, 133'000'000'000'000'000, L"", std::nullopt}, L"process:1234:133000000000000000"},
        {{4294967295u, 18446744073709551615u, std::nullopt, std::nullopt}, L"process:4294967295:18446744073709551615"},
        {{1234, std::nullopt, std::nullopt, std::nullopt}, L"unknown-process:1234"},
    };
    for (const auto& [parts, key] : cases) {
        EXPECT_EQ(make_application_key(identity_of(parts)), key) << key;
    }
}

TEST(MakeApplicationKeyTest, StatusesAloneDoNotCount) {
    ProcessIdentity identity = identity_of({1234, std::nullopt, std::nullopt, std::nullopt});
    identity.image_path.status = IdentityStatus::ok;  // no value
    identity.package_family_name.status = IdentityStatus::ok;
    EXPECT_EQ(make_application_key(identity), L"unknown-process:1234");
}

class NormalizeKeyPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() / L"Bin");
        std::filesystem::create_directories(folder_.path() / L"\u00C9quipe");
        std::ofstream(folder_.path() / L"Bin" / L"Tool.exe").put('x');
        std::ofstream(folder_.path() / L"\u00C9quipe" / L"App.exe").put('x');
    }

    std::wstring root() const { return folder_.path().wstring(); }

    testing::TemporaryFolder folder_;
};

TEST_F(NormalizeKeyPathTest, ResolvesExistingPartAndLowersAsciiOnly) {
    const std::wstring lowered_root = lower_ascii_letters(root());
    const std::pair<std::wstring, std::wstring> cases[] = {
        {root() + L"\\BIN\\TOOL.EXE", lowered_root + L"\\bin\\tool.exe"},
        {root() + L"/Bin/./Extra/../Tool.exe", lowered_root + L"\\bin\\tool.exe"},
        {root() + L"\\Gone\\Deeper\\..\\Tool.EXE", lowered_root + L"\\gone\\tool.exe"},
        {root() + L"\\\u00C9quipe\\App.exe", lowered_root + L"\\\u00C9quipe\\app.exe"},
        {root() + L"\\\u00C9TAPE\\App.exe", lowered_root + L"\\\u00C9tape\\app.exe"},
        {L"Q:\\Missing\\..\\App.EXE", L"q:\\app.exe"},
    };
    for (const auto& [path, normal] : cases) {
        EXPECT_EQ(normalize_key_path(path), normal) << path;
    }
}

TEST_F(NormalizeKeyPathTest, ExistingPartTakesTheStoredSpelling) {
    // Lowering hides ASCII case, but a non-ASCII letter shows that the existing part
    // came from the file system: a small e with acute accent finds the folder spelled
    // with a capital one, and the key keeps the stored capital.
    EXPECT_EQ(normalize_key_path(root() + L"\\\u00E9QUIPE\\APP.exe"),
              lower_ascii_letters(root()) + L"\\\u00C9quipe\\app.exe");
}

}  // namespace
}  // namespace vantrel
