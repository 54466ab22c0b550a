// Reads the elevation of the process token.
#include "agent/host/process_elevation.h"

#include <windows.h>

#include "base/unique_handle.h"

namespace vantrel {

bool is_elevated() noexcept {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD returned = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &returned)) {
        return false;
    }
    return elevation.TokenIsElevated != 0;
}

}  // namespace vantrel
