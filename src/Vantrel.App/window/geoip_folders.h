// Where the desktop program looks for its GeoIP databases, in search order.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::ui {

// What the folder list is built from; each answer may be empty.
struct GeoIpFolderSources {
    std::filesystem::path executable_folder;
    std::filesystem::path local_app_data;
    std::filesystem::path program_data;
    std::function<std::filesystem::path(const wchar_t* subkey)> install_path;  // HKLM InstallPath
};

// The executable's folder; LocalAppData\Vantrel\GeoIP; ProgramData\Vantrel\GeoIP; the
// executable's Data\GeoIP; then each InstallPath of "Software\Kelvarix\Vantrel" and
// "Software\Kelvarix\Vantrel.Win32UI" and its Data\GeoIP. Empty sources add nothing.
std::vector<std::filesystem::path> geoip_search_folders(const GeoIpFolderSources& sources);

// The sources of the running program: GetModuleFileNameW, the known folders, the registry.
GeoIpFolderSources system_geoip_folder_sources();

// The "InstallPath" string under HKEY_LOCAL_MACHINE\`subkey` (64-bit view), cut at its first
// NUL; empty when missing, not a string, or outside 2..65536 bytes.
std::filesystem::path install_path(const wchar_t* subkey);

}  // namespace vantrel::ui
