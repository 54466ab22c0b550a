// Reads the elevation of the process token.
#include "agent/host/process_elevation.h"

#include <windows.h>

#include "agent/identity/unique_handle.h"

namespace vantrel {

bool is_elevated() noexcept {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    const UniqueHandle owned_token(token);
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    if (!GetTokenInformation(owned_token.get(), TokenElevation, &elevation, sizeof(elevation), &returned)) {
        return false;
    }
    return elevation.TokenIsElevated != 0;
}

}  // namespace vantrel
