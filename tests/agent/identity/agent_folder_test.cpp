// The folders under ProgramData that hold the installed agent and its log: who owns
// them, who may change them, and that links never lead the installer or the removal
// elsewhere.
#include "agent/identity/agent_folder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "base/unique_handle.h"
#include "support/agent/file_links.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

struct EntrySecurity {
    bool owned_by_administrators = false;
    bool dacl_protected = false;
    std::wstring dacl_sddl;
};

EntrySecurity security_of(const fs::path& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD result =
        GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, nullptr, nullptr, &raw);
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS)) << path;
    const UniqueLocalMemory descriptor(raw);
    EntrySecurity security;
    if (result != ERROR_SUCCESS) {
        return security;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(raw, &control, &revision);
    security.owned_by_administrators = owner != nullptr && IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    security.dacl_protected = (control & SE_DACL_PROTECTED) != 0;
    wchar_t* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
        security.dacl_sddl = text;
        LocalFree(text);
    }
    return security;
}

// Wine keeps no security of files: it answers from the Unix mode whatever was set.
#define SKIP_WITHOUT_FILE_SECURITY()                                \
    if (testing::running_under_wine()) {                            \
        GTEST_SKIP() << "Wine keeps no file security to read back"; \
    }

// ProgramData\Vantrel and ProgramData\Vantrel\Agent, as the installer secures them.
std::vector<fs::path> agent_folder_chain(const fs::path& program_data) {
    return {program_data / L"Vantrel", program_data / L"Vantrel" / L"Agent"};
}

void write_file(const fs::path& path, const char* text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Full control for everyone, protected from what the folder passes down: what a
// standard user who got there first could leave behind.
void open_to_everyone(const fs::path& path) {
    UniqueLocalMemory descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     descriptor.put(), nullptr));
    ASSERT_TRUE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.get()));
}

std::string thrown_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "nothing thrown";
}

TEST(SecuredAgentFolderTest, NewChainBelongsToAdministratorsWithProtectedDacl) {
    const testing::TemporaryFolder root;
    const auto chain = agent_folder_chain(root.path() / L"ProgramData");
    const SecuredAgentFolder secured = SecuredAgentFolder::secure(chain);

    EXPECT_EQ(secured.folder(), root.path() / L"ProgramData" / L"Vantrel" / L"Agent");
    EXPECT_TRUE(fs::is_directory(secured.folder()));
    SKIP_WITHOUT_FILE_SECURITY();
    for (const fs::path& folder : chain) {
        SCOPED_TRACE(folder.string());
        const EntrySecurity security = security_of(folder);
        EXPECT_TRUE(security.owned_by_administrators);
        EXPECT_TRUE(security.dacl_protected);
        EXPECT_EQ(security.dacl_sddl, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    }
}

TEST(SecuredAgentFolderTest, TakesOverWhatAnotherUserMadeFirst) {
    const testing::TemporaryFolder root;
    const auto chain = agent_folder_chain(root.path());
    fs::create_directories(chain.back());
    open_to_everyone(chain.front());
    open_to_everyone(chain.back());
    write_file(chain.front() / L"agent-service.log", "planted");
    open_to_everyone(chain.front() / L"agent-service.log");
    // A second name of a file elsewhere, through which the log would write there.
    write_file(root.path() / L"victim.txt", "victim");
    ASSERT_TRUE(CreateHardLinkW((chain.front() / L"agent-service.log.1").c_str(), (root.path() / L"victim.txt").c_str(),
                                nullptr));

    const SecuredAgentFolder secured = SecuredAgentFolder::secure(chain);

    EXPECT_FALSE(fs::exists(chain.front() / L"agent-service.log.1"));
    std::ifstream victim(root.path() / L"victim.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "victim");
    SKIP_WITHOUT_FILE_SECURITY();
    for (const fs::path& folder : chain) {
        EXPECT_TRUE(security_of(folder).dacl_protected);
        EXPECT_TRUE(security_of(folder).owned_by_administrators);
    }
    const EntrySecurity log = security_of(chain.front() / L"agent-service.log");
    EXPECT_TRUE(log.owned_by_administrators);
    EXPECT_FALSE(log.dacl_protected);
    EXPECT_EQ(log.dacl_sddl.find(L";;;WD)"), std::wstring::npos) << log.dacl_sddl;
}

TEST(SecuredAgentFolderTest, RefusesAChainFolderThatIsALink) {
    const testing::TemporaryFolder root;
    const fs::path elsewhere = root.path() / L"elsewhere";
    fs::create_directories(elsewhere / L"Agent");
    for (const wchar_t* linked : {L"Vantrel", L"Vantrel\\Agent"}) {
        SCOPED_TRACE(fs::path(linked).string());
        const fs::path program_data = root.path() / L"ProgramData";
        fs::create_directories((program_data / linked).parent_path());
        testing::make_link(program_data / linked, elsewhere);
        EXPECT_EQ(thrown_text([&] { SecuredAgentFolder::secure(agent_folder_chain(program_data)); }),
                  "The Agent service folder is a link");
        testing::remove_link(program_data / linked);
        fs::remove_all(program_data);
    }
}

// Wine removes what a link leads to whichever way the link itself is asked to go.
#define SKIP_WITHOUT_LINK_REMOVAL()                                                        \
    if (testing::running_under_wine()) {                                                   \
        GTEST_SKIP() << "Wine's delete functions follow links, so no link can be removed"; \
    }

TEST(RemoveAgentFolderTest, RemovesEverythingInside) {
    const testing::TemporaryFolder root;
    const fs::path folder = root.path() / L"Agent";
    fs::create_directories(folder / L"nested" / L"deeper");
    write_file(folder / L"Vantrel.Agent.exe", "binary");
    write_file(folder / L"nested" / L"file.txt", "nested");
    fs::permissions(folder / L"nested" / L"file.txt", fs::perms::owner_read);  // read-only

    remove_agent_folder(folder);

    EXPECT_FALSE(fs::exists(folder));
    remove_agent_folder(folder);  // already gone: nothing to do
}

TEST(RemoveAgentFolderTest, RemovesLinksButNotWhatTheyLeadTo) {
    SKIP_WITHOUT_LINK_REMOVAL();
    const testing::TemporaryFolder root;
    const fs::path folder = root.path() / L"Agent";
    fs::create_directories(folder / L"nested");
    const fs::path victim = root.path() / L"victim";
    fs::create_directories(victim);
    write_file(victim / L"keep.txt", "keep");
    testing::make_link(folder / L"nested" / L"link", victim);

    remove_agent_folder(folder);

    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(victim / L"keep.txt"));
}

TEST(RemoveAgentFolderTest, AFolderThatIsALinkLosesOnlyTheLink) {
    SKIP_WITHOUT_LINK_REMOVAL();
    const testing::TemporaryFolder root;
    const fs::path victim = root.path() / L"victim";
    fs::create_directories(victim);
    write_file(victim / L"keep.txt", "keep");
    testing::make_link(root.path() / L"Agent", victim);

    remove_agent_folder(root.path() / L"Agent");

    EXPECT_FALSE(testing::is_link(root.path() / L"Agent"));
    EXPECT_TRUE(fs::exists(victim / L"keep.txt"));
}

// A user who can rename a folder of the tree swaps it for a link once the removal has
// listed it: the entries it listed must not be looked for through the link.
TEST(RemoveAgentFolderTest, NeverFollowsALinkSwappedInDuringTheWalk) {
    const testing::TemporaryFolder root;
    const fs::path folder = root.path() / L"Agent";
    const fs::path nested = folder / L"nested";
    fs::create_directories(nested);
    write_file(nested / L"keep.txt", "agent's");
    const fs::path victim = root.path() / L"victim";
    fs::create_directories(victim);
    write_file(victim / L"keep.txt", "victim's");

    bool swapped = false;
    remove_agent_folder(folder, [&](const fs::path& listed) {
        if (listed == nested && MoveFileW(nested.c_str(), (root.path() / L"moved").c_str())) {
            testing::make_link(nested, victim);
            swapped = true;
        }
    });

    EXPECT_FALSE(swapped) << "the folder could be renamed while its entries were removed";
    EXPECT_TRUE(fs::exists(victim / L"keep.txt"));
    EXPECT_FALSE(fs::exists(folder));
    if (swapped) {
        testing::remove_link(nested);
    }
}

}  // namespace
}  // namespace vantrel
