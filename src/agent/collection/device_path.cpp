#include "agent/collection/device_path.h"

#include <array>
#include <cwctype>

#include <windows.h>

namespace vantrel {
namespace {

constexpr std::wstring_view device_prefix = L"\\device\\";

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        if (std::towlower(static_cast<wint_t>(text[index])) != std::towlower(static_cast<wint_t>(prefix[index]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<DriveDevice> list_drive_devices() {
    std::array<wchar_t, 512> drives{};
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data());
    if (length == 0 || length >= drives.size()) {
        return {};
    }
    std::vector<DriveDevice> devices;
    std::array<wchar_t, 1024> device{};
    for (const wchar_t* root = drives.data(); *root != L'\0'; root += std::wcslen(root) + 1) {
        std::wstring drive(root);
        if (!drive.empty() && drive.back() == L'\\') {
            drive.pop_back();
        }
        if (QueryDosDeviceW(drive.c_str(), device.data(), static_cast<DWORD>(device.size())) == 0) {
            continue;
        }
        devices.push_back({std::move(drive), device.data()});
    }
    return devices;
}

std::wstring device_path_to_dos_path(std::wstring_view path, const DriveDeviceLister& list_drives) {
    if (!starts_with_ignoring_case(path, device_prefix)) {
        return std::wstring(path);
    }
    for (const DriveDevice& drive : list_drives()) {
        const std::wstring_view device = drive.device;
        // "\Device\HarddiskVolume1" must not claim "\Device\HarddiskVolume10\...".
        if (device.empty() || !starts_with_ignoring_case(path, device) ||
            (path.size() > device.size() && path[device.size()] != L'\\')) {
            continue;
        }
        return drive.drive + std::wstring(path.substr(device.size()));
    }
    return std::wstring(path);
}

}  // namespace vantrel
