// Turns the device paths that WFP reports for applications ("\Device\HarddiskVolume3\...")
// into the drive-letter paths the rest of the agent keys applications by.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One logical drive and the device it names.
struct DriveDevice {
    std::wstring drive;   // "C:"
    std::wstring device;  // "\Device\HarddiskVolume3"

    friend bool operator==(const DriveDevice&, const DriveDevice&) = default;
};

// Lists the drives in the system's order; replaced under test.
using DriveDeviceLister = std::function<std::vector<DriveDevice>()>;

// The system's logical drives with their devices (GetLogicalDriveStringsW,
// QueryDosDeviceW); drives whose device cannot be read are left out, and a failed
// listing gives none. Any thread.
std::vector<DriveDevice> list_drive_devices();

// The path on the first drive whose device starts it (ignoring case, and only at a whole
// path component); the path unchanged when it is no device path or no drive matches.
// Lists drives only for device paths.
std::wstring device_path_to_dos_path(std::wstring_view path, const DriveDeviceLister& list_drives);

}  // namespace vantrel
