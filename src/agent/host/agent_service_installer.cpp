#include "agent/host/agent_service_installer.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include "agent/host/agent_service_setup.h"
#include "agent/host/pipe_access.h"
#include "agent/host/service_parameters.h"
#include "agent/host/service_version.h"
#include "agent/identity/agent_folder.h"
#include "agent/identity/canonical_path.h"
#include "base/known_folder.h"
#include "base/own_executable.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr DWORD install_service_access =
    WRITE_DAC | SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_CHANGE_CONFIG;
constexpr DWORD uninstall_service_access = DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS;
constexpr ULONGLONG service_wait_ms = 15000;
constexpr DWORD service_poll_ms = 100;

std::filesystem::path agent_folder() {
    return agent_folder_chain(known_folder_path(CSIDL_COMMON_APPDATA)).back();
}

// The agent service opened with `access`; empty when it does not exist.
UniqueServiceHandle open_agent_service(SC_HANDLE manager, DWORD access, const char* failure) {
    UniqueServiceHandle service(OpenServiceW(manager, agent_service_name, access));
    if (!service && GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
        throw_last_error(failure);
    }
    return service;
}

DWORD service_state(SC_HANDLE service, const char* failure) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed)) {
        throw_last_error(failure);
    }
    return status.dwCurrentState;
}

void stop_service_and_wait(SC_HANDLE service) {
    const DWORD state = service_state(service, "QueryServiceStatusEx failed");
    if (state == SERVICE_STOPPED) {
        return;
    }
    if (state != SERVICE_STOP_PENDING) {
        SERVICE_STATUS status{};
        if (!ControlService(service, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
            throw_last_error("ControlService stop failed");
        }
    }
    const ULONGLONG deadline = GetTickCount64() + service_wait_ms;
    for (;;) {
        Sleep(service_poll_ms);
        if (service_state(service, "QueryServiceStatusEx while stopping failed") == SERVICE_STOPPED) {
            return;
        }
        if (GetTickCount64() >= deadline) {
            throw std::runtime_error("Timed out while stopping the previous Agent service");
        }
    }
}

// The service goes once every handle to it is closed, the parameters key with it.
void wait_until_deleted(SC_HANDLE manager) {
    const ULONGLONG deadline = GetTickCount64() + service_wait_ms;
    while (open_agent_service(manager, SERVICE_QUERY_STATUS, "OpenServiceW while deleting failed")) {
        if (GetTickCount64() >= deadline) {
            throw std::runtime_error("Timed out while deleting the Agent service");
        }
        Sleep(service_poll_ms);
    }
}

// Same volume and file id; a file that cannot be opened (a missing target) is not the same.
bool same_file(const std::filesystem::path& first, const std::filesystem::path& second) {
    const auto identity = [](const std::filesystem::path& path) -> std::optional<BY_HANDLE_FILE_INFORMATION> {
        const UniqueFileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information{};
        if (!file || !GetFileInformationByHandle(file.get(), &information)) {
            return std::nullopt;
        }
        return information;
    };
    const auto left = identity(first);
    const auto right = identity(second);
    return left && right && left->dwVolumeSerialNumber == right->dwVolumeSerialNumber &&
           left->nFileIndexHigh == right->nFileIndexHigh && left->nFileIndexLow == right->nFileIndexLow;
}

std::wstring install_agent_binary() {
    const std::filesystem::path source = module_file_path();
    const std::vector<std::filesystem::path> chain = agent_folder_chain(known_folder_path(CSIDL_COMMON_APPDATA));
    // Held until the executable is in place, so no folder can be swapped meanwhile.
    const SecuredAgentFolder secured = SecuredAgentFolder::secure(chain);
    const std::filesystem::path target = secured.folder() / installed_agent_file_name;
    if (same_file(source, target)) {
        return target.wstring();
    }
    const std::filesystem::path staging = secured.folder() / staging_file_name(GetCurrentProcessId(), GetTickCount64());
    if (!CopyFileW(source.c_str(), staging.c_str(), TRUE)) {
        throw_last_error("Copy Agent service binary failed");
    }
    if (!MoveFileExW(staging.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(staging.c_str());
        SetLastError(error);
        throw_last_error("Install Agent service binary failed");
    }
    return target.wstring();
}

void set_service_dacl(SC_HANDLE service, std::wstring_view client_sid) {
    UniqueLocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(agent_service_sddl(client_sid).c_str(), SDDL_REVISION_1,
                                                              descriptor.put(), nullptr)) {
        throw_last_error("ConvertStringSecurityDescriptorToSecurityDescriptorW failed");
    }
    if (!SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, descriptor.get())) {
        throw_last_error("SetServiceObjectSecurity failed");
    }
}

void remove_installed_files() {
    const std::filesystem::path folder = agent_folder();
    const std::wstring current_path = module_file_path();
    const std::optional<std::wstring> current = weakly_canonical_path(current_path);
    const std::optional<std::wstring> installed = weakly_canonical_path((folder / installed_agent_file_name).wstring());
    if (!installed || current != installed) {
        remove_agent_folder(folder);
        return;
    }
    // A running executable cannot be deleted; the folder stays until then.
    if (!MoveFileExW(current_path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        throw_last_error("Schedule Agent binary removal failed");
    }
}

}  // namespace

void install_agent_service() {
    const std::wstring client_sid = read_process_user_sid();
    const std::wstring local_app_data = known_folder_path(CSIDL_LOCAL_APPDATA);
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session) || session == 0) {
        throw_last_error("ProcessIdToSessionId failed");
    }

    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        throw_last_error("OpenSCManagerW failed");
    }
    UniqueServiceHandle service = open_agent_service(manager.get(), install_service_access, "OpenServiceW failed");
    if (service) {
        check_service_replaceable(read_service_parameter(L"InstalledVersion"), agent_service_version);
        stop_service_and_wait(service.get());
    }

    const std::wstring command_line = agent_service_command_line(install_agent_binary());
    if (!service) {
        service.reset(CreateServiceW(manager.get(), agent_service_name, agent_service_display_name,
                                     install_service_access, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                     SERVICE_ERROR_NORMAL, command_line.c_str(), nullptr, nullptr, nullptr,
                                     L"LocalSystem", nullptr));
        if (!service) {
            throw_last_error("CreateServiceW failed");
        }
    }
    if (!ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE,
                              command_line.c_str(), nullptr, nullptr, nullptr, L"LocalSystem", nullptr,
                              agent_service_display_name)) {
        throw_last_error("ChangeServiceConfigW failed");
    }
    std::wstring description = agent_service_description;
    SERVICE_DESCRIPTIONW description_info{description.data()};
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description_info)) {
        throw_last_error("ChangeServiceConfig2W failed");
    }
    write_service_parameters(client_sid, local_app_data, agent_service_version);
    set_service_dacl(service.get(), client_sid);

    std::wstring session_argument = std::to_wstring(session);
    const wchar_t* arguments[] = {session_argument.c_str()};
    if (!StartServiceW(service.get(), 1, arguments) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        throw_last_error("StartServiceW failed");
    }
}

void uninstall_agent_service() {
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        throw_last_error("OpenSCManagerW failed");
    }
    UniqueServiceHandle service = open_agent_service(manager.get(), uninstall_service_access, "OpenServiceW failed");
    if (service) {
        stop_service_and_wait(service.get());
        if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
            throw_last_error("DeleteService failed");
        }
        service.reset();
        wait_until_deleted(manager.get());
    }
    remove_installed_files();
}

}  // namespace vantrel
