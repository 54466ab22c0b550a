#include "agent/host/pipe_access.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

constexpr wchar_t user_sid[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(PipeAccessTest, ConfiguredClientLeavesTheOwnershipToSystem) {
    const PipeAccess configured = pipe_access(user_sid, L"");
    EXPECT_EQ(configured.owner_sid, L"SY");
    EXPECT_EQ(configured.client_sid, user_sid);

    const PipeAccess own = pipe_access(L"", user_sid);
    EXPECT_EQ(own.owner_sid, user_sid);
    EXPECT_EQ(own.client_sid, user_sid);
}

TEST(PipeAccessTest, DescriptorGrantsSystemEverythingAndTheClientReadAndWrite) {
    EXPECT_EQ(pipe_security_sddl({L"SY", user_sid}),
              L"O:SYD:P(A;;GA;;;SY)(A;;GRGW;;;S-1-5-21-1004336348-1177238915-682003330-1001)");
}

TEST(PipeAccessTest, ProcessUserOwnsAndUsesThePipesWhenNoClientIsConfigured) {
    const PipeAccess access = agent_pipe_access();
    EXPECT_EQ(access.owner_sid, access.client_sid);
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
