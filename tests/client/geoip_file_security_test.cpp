// The trust check of GeoIP database files and folders over descriptors written in SDDL.
#include "client/geoip_file_security.h"

#include <cwchar>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sddl.h>

#include "base/unique_handle.h"

namespace vantrel::geoip {
namespace {

constexpr const wchar_t* running_user = L"S-1-5-21-1000-2000-3000-1001";
constexpr const wchar_t* other_user = L"S-1-5-21-1000-2000-3000-1002";
constexpr const wchar_t* trusted_installer = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

UniqueLocalMemory sid_from_text(const std::wstring& text) {
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(text.c_str(), &sid)) << "SID " << ::testing::PrintToString(text);
    return UniqueLocalMemory(sid);
}

UniqueLocalMemory descriptor_from_sddl(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << "SDDL " << ::testing::PrintToString(sddl);
    return UniqueLocalMemory(descriptor);
}

// The SDDL with $U standing for the running user, $O for another user and $TI for
// TrustedInstaller.
std::wstring expand(std::wstring sddl) {
    for (const auto& [placeholder, sid] :
         {std::pair{L"$TI", trusted_installer}, std::pair{L"$U", running_user}, std::pair{L"$O", other_user}}) {
        for (std::size_t at = sddl.find(placeholder); at != std::wstring::npos; at = sddl.find(placeholder, at)) {
            sddl.replace(at, std::wcslen(placeholder), sid);
        }
    }
    return sddl;
}

bool trusted(const std::wstring& sddl) {
    const UniqueLocalMemory user = sid_from_text(running_user);
    const UniqueLocalMemory descriptor = descriptor_from_sddl(expand(sddl));
    return only_trusted_may_change(descriptor.get(), user.get());
}

struct DescriptorCase {
    const char* name;
    std::wstring sddl;  // with placeholders (expand)
    bool trusted;
};

class FolderDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(FolderDescriptorTest, TrustsOnlyWhatNobodyElseCanChange) {
    EXPECT_EQ(trusted(GetParam().sddl), GetParam().trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Places, FolderDescriptorTest,
    ::testing::Values(
        // ProgramData lets every user create folders, which inherit "Users may add files";
        // the creator also owns the folder and gets full access through CREATOR OWNER.
        DescriptorCase{"ProgramDataFolderAnotherUserMade",
                       L"O:$OD:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;FA;;;$O)"
                       L"(A;OICIID;0x1200a9;;;BU)(A;CIID;0x116;;;BU)",
                       false},
        DescriptorCase{"ProgramDataFolderThisUserMade",
                       L"O:$UD:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;FA;;;$U)"
                       L"(A;OICIID;0x1200a9;;;BU)(A;CIID;0x116;;;BU)",
                       false},
        DescriptorCase{"ProgramDataFolderAnInstallerSecured",
                       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
        DescriptorCase{"InstallFolder",
                       L"O:$TID:(A;;FA;;;$TI)(A;OICIIO;GA;;;$TI)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)"
                       L"(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)"
                       L"(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)",
                       true},
        DescriptorCase{"UserProfileFolder", L"O:$UD:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;$U)", true},
        DescriptorCase{"OwnedByLocalSystem", L"O:SYD:(A;;FA;;;SY)", true},
        DescriptorCase{"OwnedByAnotherUser", L"O:$OD:(A;;FA;;;SY)(A;;FA;;;BA)", false},
        DescriptorCase{"WithoutOwner", L"D:(A;;FA;;;SY)", false},
        DescriptorCase{"EveryoneMayModify", L"O:BAD:(A;;FA;;;SY)(A;;0x1301bf;;;WD)", false},
        DescriptorCase{"AuthenticatedUsersMayAddFiles", L"O:BAD:(A;;FA;;;SY)(A;;0x2;;;AU)", false},
        DescriptorCase{"NoDacl", L"O:BA", false}, DescriptorCase{"EmptyDacl", L"O:BAD:", true},
        DescriptorCase{"InheritOnlyEntriesBindOnlyChildren", L"O:BAD:(A;OICIIO;GA;;;WD)(A;;FA;;;BA)", true},
        DescriptorCase{"DenyEntriesArePassedOver", L"O:BAD:(D;;FA;;;WD)(A;;FA;;;SY)", true},
        DescriptorCase{"EveryoneMayRead", L"O:BAD:(A;;FR;;;WD)(A;;0x1200a9;;;BU)", true}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return std::string(info.param.name); });

// Each right that lets a user put other content in place, granted alone to Users; and
// rights that do not.
struct RightCase {
    const char* name;
    const wchar_t* right;
    bool trusted;
};

class GrantedRightTest : public ::testing::TestWithParam<RightCase> {};

TEST_P(GrantedRightTest, RefusesRightsThatChangeContent) {
    EXPECT_EQ(trusted(std::wstring(L"O:BAD:(A;;FA;;;SY)(A;;") + GetParam().right + L";;;BU)"), GetParam().trusted);
}

INSTANTIATE_TEST_SUITE_P(Rights, GrantedRightTest,
                         ::testing::Values(RightCase{"WriteDataOrAddFile", L"0x2", false},
                                           RightCase{"AppendDataOrAddSubfolder", L"0x4", false},
                                           RightCase{"DeleteChild", L"0x40", false}, RightCase{"Delete", L"SD", false},
                                           RightCase{"WriteDac", L"WD", false}, RightCase{"WriteOwner", L"WO", false},
                                           RightCase{"GenericWrite", L"GW", false},
                                           RightCase{"GenericAll", L"GA", false},
                                           RightCase{"ReadAndExecute", L"0x1200a9", true},
                                           RightCase{"WriteAttributes", L"0x100", true},
                                           RightCase{"WriteExtendedAttributes", L"0x10", true}),
                         [](const ::testing::TestParamInfo<RightCase>& info) { return std::string(info.param.name); });

// A descriptor owned by Administrators with a null DACL, built by hand: Wine reads the SDDL
// "D:NO_ACCESS_CONTROL" as an empty DACL instead.
class NullDaclDescriptor {
public:
    NullDaclDescriptor() {
        EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(SetSecurityDescriptorOwner(&descriptor_, administrators_.get(), FALSE));
        EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor_, TRUE, nullptr, FALSE));
    }

    PSECURITY_DESCRIPTOR get() { return &descriptor_; }

private:
    UniqueLocalMemory administrators_ = sid_from_text(L"BA");
    SECURITY_DESCRIPTOR descriptor_{};
};

TEST(GeoipFileSecurityTest, RefusesANullDacl) {
    const UniqueLocalMemory user = sid_from_text(running_user);
    NullDaclDescriptor descriptor;

    EXPECT_FALSE(only_trusted_may_change(descriptor.get(), user.get()));
}

TEST(GeoipFileSecurityTest, TrustsNoUserWhenTheRunningUserIsUnknown) {
    const UniqueLocalMemory descriptor = descriptor_from_sddl(expand(L"O:$UD:(A;;FA;;;SY)(A;;FA;;;$U)"));

    EXPECT_FALSE(only_trusted_may_change(descriptor.get(), nullptr));
}

TEST(GeoipFileSecurityTest, RefusesAMissingDescriptor) {
    const UniqueLocalMemory user = sid_from_text(running_user);

    EXPECT_FALSE(only_trusted_may_change(nullptr, user.get()));
}

}  // namespace
}  // namespace vantrel::geoip
