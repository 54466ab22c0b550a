// The GeoIP search folders of the desktop program.
#include "Vantrel.App/window/geoip_folders.h"

#include <windows.h>

#include <shlobj.h>

#include "base/known_folder.h"
#include "base/own_executable.h"

namespace vantrel::ui {
namespace {

std::filesystem::path known_folder_or_empty(int csidl) {
    try {
        return known_folder_path(csidl);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::vector<std::filesystem::path> geoip_search_folders(const GeoIpFolderSources& sources) {
    std::vector<std::filesystem::path> folders;
    if (!sources.executable_folder.empty()) {
        folders.push_back(sources.executable_folder);
    }
    for (const std::filesystem::path& known : {sources.local_app_data, sources.program_data}) {
        if (!known.empty()) {
            folders.push_back(known / L"Vantrel" / L"GeoIP");
        }
    }
    if (!sources.executable_folder.empty()) {
        folders.push_back(sources.executable_folder / L"Data" / L"GeoIP");
    }
    for (const wchar_t* subkey : {L"Software\\Kelvarix\\Vantrel", L"Software\\Kelvarix\\Vantrel.Win32UI"}) {
        const std::filesystem::path installed =
            sources.install_path ? sources.install_path(subkey) : std::filesystem::path();
        if (!installed.empty()) {
            folders.push_back(installed);
            folders.push_back(installed / L"Data" / L"GeoIP");
        }
    }
    return folders;
}

GeoIpFolderSources system_geoip_folder_sources() {
    GeoIpFolderSources sources;
    try {
        sources.executable_folder = std::filesystem::path(module_file_path()).parent_path();
    } catch (const std::exception&) {
        // no executable folder: the other places still count
    }
    sources.local_app_data = known_folder_or_empty(CSIDL_LOCAL_APPDATA);
    sources.program_data = known_folder_or_empty(CSIDL_COMMON_APPDATA);
    sources.install_path = install_path;
    return sources;
}

std::filesystem::path install_path(const wchar_t* subkey) {
    constexpr DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, subkey, L"InstallPath", flags, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < 2 || size > 65536) {
        return {};
    }
    std::wstring text(size / 2, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, subkey, L"InstallPath", flags, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
    return text;
}

}  // namespace vantrel::ui
