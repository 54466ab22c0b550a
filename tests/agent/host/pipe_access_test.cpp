#include "agent/host/pipe_access.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "agent/host/process_elevation.h"

namespace vantrel {
namespace {

constexpr wchar_t user_sid[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(PipeAccessTest, ConfiguredClientLeavesTheOwnershipToSystem) {
    for (const bool elevated : {true, false}) {
        EXPECT_EQ(pipe_access(user_sid, L"", elevated), (PipeAccess{L"SY", L"SY", user_sid}));
    }
    EXPECT_EQ(pipe_access(L"", user_sid, true), (PipeAccess{user_sid, L"BA", user_sid}));
    EXPECT_EQ(pipe_access(L"", user_sid, false), (PipeAccess{user_sid, user_sid, user_sid}));
}

// LocalSystem and the agent's own account may do anything, the client user only read and
// write data (0x12008b): never add an instance, nor, as the owner, rewrite the DACL to
// allow itself one. An agent that runs as the user without elevation has nothing the
// user's other programs lack.
TEST(PipeAccessTest, DescriptorGivesTheClientUserReadAndWriteButNoNewInstances) {
    EXPECT_EQ(pipe_client_rights, static_cast<DWORD>(FILE_GENERIC_READ | FILE_WRITE_DATA));
    EXPECT_EQ(pipe_client_rights & FILE_CREATE_PIPE_INSTANCE, 0u);
    const std::wstring user(user_sid);
    const struct {
        const char* name;
        PipeAccess access;
        std::wstring sddl;
    } cases[] = {
        {"service", {L"SY", L"SY", user}, L"O:SYD:P(A;;GA;;;SY)(A;;0x12008b;;;" + user + L")"},
        {"elevated process",
         {user, L"BA", user},
         L"O:" + user + L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12008b;;;" + user + L")(A;;RC;;;OW)"},
        {"process without elevation", {user, user, user}, L"O:" + user + L"D:P(A;;GA;;;SY)(A;;GA;;;" + user + L")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pipe_security_sddl(c.access), c.sddl);
    }
}

TEST(PipeAccessTest, ProcessUserOwnsAndUsesThePipesWhenNoClientIsConfigured) {
    const PipeAccess access = agent_pipe_access();
    EXPECT_EQ(access.owner_sid, access.client_sid);
    EXPECT_EQ(access.server_sid, is_elevated() ? L"BA" : access.client_sid);
    EXPECT_EQ(access.client_sid.rfind(L"S-1-5-", 0), 0u);
}

TEST(PipeAccessTest, EmptyClientSidIsRefused) {
    try {
        set_pipe_client_sid(L"");
        ADD_FAILURE() << "an empty client SID was stored";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "A pipe client SID is required");
    }
    EXPECT_EQ(agent_pipe_access().owner_sid, agent_pipe_access().client_sid);
}

}  // namespace
}  // namespace vantrel
