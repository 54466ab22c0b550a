// The live agent's single-instance guard against a mutex that a user created first.
#include "agent/host/instance_mutex.h"

#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include "agent/host/pipe_access.h"
#include "agent/host/start_refusal.h"
#include "base/unique_handle.h"
#include "support/agent/test_pipe_client.h"

namespace vantrel {
namespace {

std::wstring unique_mutex_name() {
    return L"Global\\" + testing::unique_pipe_name().substr(9);  // the pipe name's own part
}

// A mutex made as a user would make it: with the default security, or naming the user
// as its owner (which Wine reads back, where it reads the default owner as absent).
UniqueHandle squat(const std::wstring& name, bool naming_the_owner) {
    UniqueLocalMemory descriptor;
    if (naming_the_owner) {
        const std::wstring sddl = L"O:" + agent_pipe_access().client_sid + L"D:(A;;GA;;;WD)";
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                         descriptor.put(), nullptr));
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    UniqueHandle mutex(CreateMutexW(naming_the_owner ? &attributes : nullptr, FALSE, name.c_str()));
    EXPECT_TRUE(mutex);
    return mutex;
}

std::string failure_of(const std::wstring& name) {
    try {
        take_instance_mutex(name.c_str());
    } catch (const std::exception& error) {
        return error.what();
    }
    return "nothing thrown";
}

std::optional<AgentRefusal> refusal_of(const std::wstring& name) {
    try {
        take_instance_mutex(name.c_str());
    } catch (const StartRefusal& refusal) {
        return refusal.refusal();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

TEST(InstanceMutexTest, OnlyLocalSystemOrAdministratorsOwnAnAgentsMutex) {
    const struct {
        std::optional<std::wstring> owner;
        bool agent;
    } cases[] = {
        {L"S-1-5-18", true},       // LocalSystem: the service's worker
        {L"S-1-5-32-544", true},   // Administrators: every agent names them
        {L"S-1-5-32-545", false},  // Users
        {L"S-1-5-21-1-2-3-1001", false},
        {L"S-1-1-0", false},    // Everyone
        {std::nullopt, false},  // unreadable, or Wine's default owner
        {L"s-1-5-18", false},   // not as the system writes it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner ? std::string(c.owner->begin(), c.owner->end()) : "absent");
        EXPECT_EQ(is_agent_instance_owner(c.owner), c.agent);
    }
}

TEST(InstanceMutexTest, HolderIsTheAgentThisUserAnotherUserOrUnknown) {
    const std::wstring user = L"S-1-5-21-1-2-3-1001";
    const struct {
        std::optional<std::wstring> owner;
        InstanceHolder holder;
    } cases[] = {
        {L"S-1-5-18", InstanceHolder::agent},
        {L"S-1-5-32-544", InstanceHolder::agent},
        {user, InstanceHolder::this_user},
        {L"S-1-5-21-1-2-3-1002", InstanceHolder::other_user},
        {L"S-1-5-32-545", InstanceHolder::other_user},
        {std::nullopt, InstanceHolder::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner ? std::string(c.owner->begin(), c.owner->end()) : "absent");
        EXPECT_EQ(instance_holder(c.owner, user), c.holder);
    }
}

TEST(InstanceMutexTest, SecondAgentSeesTheFirstAndLeaves) {
    const std::wstring name = unique_mutex_name();
    const UniqueHandle first = take_instance_mutex(name.c_str());
    EXPECT_TRUE(first);
    EXPECT_FALSE(take_instance_mutex(name.c_str()));
}

// The refusal names who holds the mutex as far as its owner tells: Wine reads the default
// owner as absent, and the user as named (the user the agent serves here).
TEST(InstanceMutexTest, MutexAUserCreatedFirstIsRefusedNamingItsHolder) {
    const struct {
        bool naming_the_owner;
        std::string text;
        AgentRefusal refusal;
    } cases[] = {
        {false, "The Agent instance mutex is held by another program", AgentRefusal::foreign_instance_lock},
        {true, "The Agent instance mutex is held by another program of this user", AgentRefusal::own_instance_lock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.naming_the_owner);
        const std::wstring name = unique_mutex_name();
        const UniqueHandle squatter = squat(name, c.naming_the_owner);
        EXPECT_EQ(failure_of(name), c.text);
        EXPECT_EQ(refusal_of(name), c.refusal);
    }
}

TEST(InstanceMutexTest, ObjectOfAnotherKindIsRefused) {
    const std::wstring name = unique_mutex_name();
    const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(event);
    EXPECT_EQ(failure_of(name), "Unable to create the Agent instance mutex");
}

}  // namespace
}  // namespace vantrel
