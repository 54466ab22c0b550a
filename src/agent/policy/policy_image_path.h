// The one form of executable image path that a policy may name.
#pragma once

#include <string_view>

namespace vantrel {

// True for a path on a drive letter ("c:\..." or "c:/..."). The agent, which may run as
// LocalSystem, opens a policy's images, so network shares ("\\server\share"), the device
// and extended-length namespaces ("\\.\", "\\?\", "\??\") and relative paths are refused:
// it must never authenticate to a remote share or reach a device on a client's behalf.
constexpr bool is_local_drive_path(std::wstring_view path) noexcept {
    if (path.size() < 3) {
        return false;
    }
    const wchar_t drive = path[0];
    const bool letter = (drive >= L'a' && drive <= L'z') || (drive >= L'A' && drive <= L'Z');
    return letter && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

}  // namespace vantrel
