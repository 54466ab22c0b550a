// The live agent's single-instance guard, and who made an existing one when no agent did.
#include "agent/host/instance_mutex.h"

#include <stdexcept>
#include <string_view>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "agent/host/pipe_access.h"
#include "agent/host/start_refusal.h"

namespace vantrel {
namespace {

// Owner and protected DACL of the mutex: set explicitly, so that the owner is the same
// whatever the creating token's default owner is.
constexpr wchar_t instance_mutex_sddl[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

std::optional<std::wstring> owner_sid_of(HANDLE object) {
    PSID owner = nullptr;
    UniqueLocalMemory descriptor;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        descriptor.put()) != ERROR_SUCCESS ||
        owner == nullptr) {
        return std::nullopt;
    }
    UniqueLocalMemory text;
    if (!ConvertSidToStringSidW(owner, reinterpret_cast<wchar_t**>(text.put()))) {
        return std::nullopt;
    }
    return std::wstring(static_cast<const wchar_t*>(text.get()));
}

}  // namespace

bool is_agent_instance_owner(const std::optional<std::wstring>& owner_sid) noexcept {
    return owner_sid && (*owner_sid == L"S-1-5-18" || *owner_sid == L"S-1-5-32-544");
}

InstanceHolder instance_holder(const std::optional<std::wstring>& owner_sid, std::wstring_view this_user_sid) noexcept {
    if (is_agent_instance_owner(owner_sid)) {
        return InstanceHolder::agent;
    }
    if (!owner_sid) {
        return InstanceHolder::unknown;
    }
    return *owner_sid == this_user_sid ? InstanceHolder::this_user : InstanceHolder::other_user;
}

UniqueHandle take_instance_mutex(const wchar_t* name) {
    UniqueLocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(instance_mutex_sddl, SDDL_REVISION_1, descriptor.put(),
                                                              nullptr)) {
        throw std::runtime_error("Unable to create the Agent instance mutex");
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    UniqueHandle mutex(CreateMutexW(&attributes, FALSE, name));
    const DWORD error = GetLastError();
    if (!mutex) {
        throw std::runtime_error("Unable to create the Agent instance mutex");
    }
    if (error != ERROR_ALREADY_EXISTS) {
        return mutex;
    }
    switch (instance_holder(owner_sid_of(mutex.get()), agent_pipe_access().client_sid)) {
    case InstanceHolder::agent: return {};
    case InstanceHolder::this_user:
        throw StartRefusal(AgentRefusal::own_instance_lock,
                           "The Agent instance mutex is held by another program of this user");
    case InstanceHolder::other_user:
        throw StartRefusal(AgentRefusal::other_user_instance_lock, "The Agent instance mutex belongs to another user");
    case InstanceHolder::unknown: break;
    }
    throw StartRefusal(AgentRefusal::foreign_instance_lock, "The Agent instance mutex is held by another program");
}

}  // namespace vantrel
