#include "agent/host/pipe_access.h"

#include <cstdio>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <sddl.h>

#include "agent/host/process_elevation.h"
#include "base/token_user.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

std::mutex configured_sid_mutex;
std::wstring configured_sid;  // empty until the service worker configures it

std::wstring configured_client_sid() {
    const std::lock_guard lock(configured_sid_mutex);
    return configured_sid;
}

std::wstring sid_string(PSID sid) {
    wchar_t* sid_text = nullptr;
    if (!ConvertSidToStringSidW(sid, &sid_text)) {
        throw_last_error("ConvertSidToStringSidW failed");
    }
    const UniqueLocalMemory text_owner(sid_text);
    return std::wstring(sid_text);
}

const std::wstring& process_user_sid() {
    // A failed first read throws out of the initialiser, so the next call tries again.
    static const std::wstring sid = read_process_user_sid();
    return sid;
}

}  // namespace

void set_pipe_client_sid(std::wstring sid) {
    if (sid.empty()) {
        throw std::invalid_argument("A pipe client SID is required");
    }
    const std::lock_guard lock(configured_sid_mutex);
    configured_sid = std::move(sid);
}

PipeAccess pipe_access(std::wstring_view configured_client_sid, std::wstring_view process_user_sid, bool elevated) {
    if (!configured_client_sid.empty()) {
        return {L"SY", L"SY", std::wstring(configured_client_sid)};
    }
    const std::wstring user(process_user_sid);
    return {user, elevated ? L"BA" : user, user};
}

PipeAccess agent_pipe_access() {
    const std::wstring configured = configured_client_sid();
    if (!configured.empty()) {
        return pipe_access(configured, {}, false);  // LocalSystem's pipes: the process user plays no part
    }
    return pipe_access({}, process_user_sid(), is_elevated());
}

std::wstring pipe_security_sddl(const PipeAccess& access) {
    std::wstring sddl = L"O:" + access.owner_sid + L"D:P(A;;GA;;;SY)";
    if (access.server_sid != L"SY") {
        sddl += L"(A;;GA;;;" + access.server_sid + L")";
    }
    if (access.client_sid != access.server_sid) {
        wchar_t rights[16];
        std::swprintf(rights, std::size(rights), L"0x%lx", static_cast<unsigned long>(pipe_client_rights));
        sddl += L"(A;;" + std::wstring(rights) + L";;;" + access.client_sid + L")";
        if (access.client_sid == access.owner_sid) {
            sddl += L"(A;;RC;;;OW)";
        }
    }
    return sddl;
}

std::wstring token_user_sid_string(HANDLE token) {
    return sid_string(TokenUserRecord::of(token).sid());
}

std::wstring read_process_user_sid() {
    return sid_string(TokenUserRecord::of_current_process().sid());
}

}  // namespace vantrel
