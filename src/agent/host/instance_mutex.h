// The live agent's single-instance guard, the named mutex "Global\Vantrel.Agent.v1", and
// the check that an existing one was made by an agent rather than planted by a user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/unique_handle.h"

namespace vantrel {

inline constexpr wchar_t instance_mutex_name[] = L"Global\\Vantrel.Agent.v1";

// Whether an existing instance mutex whose owner is `owner_sid` (a string SID; absent when
// it cannot be read) belongs to a live agent: only LocalSystem and Administrators can be
// its owner, as an agent creates it with Administrators as owner and no unprivileged user
// can name either. Wine reads the owner of an object made with the default security as
// absent, which counts as anyone's.
bool is_agent_instance_owner(const std::optional<std::wstring>& owner_sid) noexcept;

// Who made an existing instance mutex, from its owner (as above) and the SID of the user
// the agent serves (`agent_pipe_access().client_sid`).
enum class InstanceHolder {
    agent,       // a live agent: this one leaves
    this_user,   // another program of the user the agent serves
    other_user,  // a program of another user
    unknown,     // a program whose owner cannot be read
};
InstanceHolder instance_holder(const std::optional<std::wstring>& owner_sid, std::wstring_view this_user_sid) noexcept;

// Creates the instance mutex `name`, owned by Administrators and open to LocalSystem and
// Administrators only, not initially owned. Empty when a live agent holds it already.
// Throws a `StartRefusal` when it exists and is not a live agent's, naming who made it
// first to keep the agent from running: "The Agent instance mutex is held by another
// program of this user" (`own_instance_lock`), "The Agent instance mutex belongs to another
// user" (`other_user_instance_lock`) or, when its owner cannot be read, "The Agent instance
// mutex is held by another program" (`foreign_instance_lock`). Throws std::runtime_error
// "Unable to create the Agent instance mutex" when it cannot be created or opened (another
// kind of object of that name, or one that refuses the agent).
UniqueHandle take_instance_mutex(const wchar_t* name = instance_mutex_name);

}  // namespace vantrel
