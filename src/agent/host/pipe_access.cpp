#include "agent/host/pipe_access.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <sddl.h>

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

PipeAccess pipe_access(std::wstring_view configured_client_sid, std::wstring_view process_user_sid) {
    if (!configured_client_sid.empty()) {
        return {L"SY", std::wstring(configured_client_sid)};
    }
    return {std::wstring(process_user_sid), std::wstring(process_user_sid)};
}

PipeAccess agent_pipe_access() {
    const std::wstring configured = configured_client_sid();
    return pipe_access(configured, configured.empty() ? process_user_sid() : std::wstring());
}

std::wstring pipe_security_sddl(const PipeAccess& access) {
    return L"O:" + access.owner_sid + L"D:P(A;;GA;;;SY)(A;;GRGW;;;" + access.client_sid + L")";
}

std::wstring token_user_sid_string(HANDLE token) {
    return sid_string(TokenUserRecord::of(token).sid());
}

std::wstring read_process_user_sid() {
    return sid_string(TokenUserRecord::of_current_process().sid());
}

}  // namespace vantrel
