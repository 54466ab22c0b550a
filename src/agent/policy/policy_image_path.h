// The one form of executable image path that a policy may name.
#pragma once

#include <array>
#include <string_view>

namespace vantrel {

namespace image_path_detail {

constexpr wchar_t upper_ascii(wchar_t unit) noexcept {
    return unit >= L'a' && unit <= L'z' ? static_cast<wchar_t>(unit - L'a' + L'A') : unit;
}

constexpr bool equal_ignoring_ascii_case(std::wstring_view a, std::wstring_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

// Win32 turns a last element named like a legacy device ("nul", "COM1.txt", "con  ")
// into that device, in any folder.
constexpr bool names_dos_device(std::wstring_view path) noexcept {
    std::wstring_view name = path.substr(path.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.find_first_of(L".:"));
    while (!name.empty() && name.back() == L' ') {
        name.remove_suffix(1);
    }
    constexpr std::array<std::wstring_view, 6> fixed = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const std::wstring_view device : fixed) {
        if (equal_ignoring_ascii_case(name, device)) {
            return true;
        }
    }
    if (name.size() != 4 || !(equal_ignoring_ascii_case(name.substr(0, 3), L"COM") ||
                              equal_ignoring_ascii_case(name.substr(0, 3), L"LPT"))) {
        return false;
    }
    const wchar_t digit = name[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

}  // namespace image_path_detail

// True for a path on a drive letter ("c:\..." or "c:/...") that names no legacy device.
// The agent, which may run as LocalSystem, opens a policy's images, so network shares
// ("\\server\share"), the device and extended-length namespaces ("\\.\", "\\?\", "\??\"),
// device names ("c:\temp\nul") and relative paths are refused: it must never
// authenticate to a remote share or reach a device on a client's behalf.
constexpr bool is_local_drive_path(std::wstring_view path) noexcept {
    if (path.size() < 3) {
        return false;
    }
    const wchar_t drive = path[0];
    const bool letter = (drive >= L'a' && drive <= L'z') || (drive >= L'A' && drive <= L'Z');
    return letter && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/') &&
           !image_path_detail::names_dos_device(path);
}

}  // namespace vantrel
