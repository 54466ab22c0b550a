// Installing and removing the real service in this run's own Wine prefix (or a test
// machine): the service control manager, the registry and the files under ProgramData,
// with a stand-in agent program whose worker records how it was started.
#include "agent/host/agent_service_installer.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include "agent/host/agent_service_setup.h"
#include "agent/host/pipe_access.h"
#include "agent/host/service_parameters.h"
#include "base/known_folder.h"
#include "base/own_executable.h"
#include "base/unique_handle.h"
#include "base/version.h"
#include "support/agent/installed_agent_service.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::installed_service;
using testing::InstalledService;
using testing::parameters_key_exists;

struct ProgramResult {
    DWORD exit_code = 0;
    std::string output;  // standard output and error together
};

// Runs the stand-in agent program beside this test executable and waits for it.
ProgramResult run_program(const wchar_t* mode) {
    const testing::TemporaryFolder folder;
    const fs::path output_path = folder.path() / L"output.txt";
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    UniqueFileHandle output(CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(output);
    const fs::path program = fs::path(module_file_path()).parent_path() / L"vantrel_service_test_program.exe";
    std::wstring command_line = quote_argument(program.wstring()) + L" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION information{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &information)) {
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return {};
    }
    const UniqueHandle process(information.hProcess);
    const UniqueHandle thread(information.hThread);
    output.reset();
    // A bound for a broken run, not a measurement: installing waits up to 15 s for a stop.
    EXPECT_EQ(WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
    ProgramResult result;
    GetExitCodeProcess(process.get(), &result.exit_code);
    std::ifstream stream(output_path, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(stream), {});
    return result;
}

DWORD service_state() {
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const UniqueServiceHandle service(OpenServiceW(manager.get(), agent_service_name, SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    if (!service || !QueryServiceStatus(service.get(), &status)) {
        return 0;
    }
    return status.dwCurrentState;
}

// Setup, not a measurement: the manager starts the service and its worker in the
// background; gives them up to 30 s.
bool wait_for(const std::function<bool()>& condition) {
    for (int attempt = 0; attempt < 1500; ++attempt) {
        if (condition()) {
            return true;
        }
        Sleep(20);
    }
    return condition();
}

void set_installed_version(const std::wstring& version) {
    UniqueRegistryKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, agent_service_parameters_key, 0, KEY_SET_VALUE, key.put()),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), L"InstalledVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                             static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// One patch level above this build, so the test follows the project version.
std::wstring newer_than_this_build() {
    const int numbers[] = {VANTREL_VERSION_NUMBERS};
    return std::to_wstring(numbers[0]) + L"." + std::to_wstring(numbers[1]) + L"." + std::to_wstring(numbers[2] + 1);
}

std::string read_text(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

TEST(AgentServiceInstallerTest, InstallsStartsForTheUserAndRemovesEverything) {
    const fs::path program_data = known_folder_path(CSIDL_COMMON_APPDATA);
    const fs::path agent_folder = program_data / L"Vantrel" / L"Agent";
    const fs::path installed = agent_folder / installed_agent_file_name;
    const fs::path local_app_data = known_folder_path(CSIDL_LOCAL_APPDATA);
    const fs::path worker_record = local_app_data / L"vantrel-service-test-worker.txt";
    std::error_code ignored;
    fs::remove(worker_record, ignored);

    const ProgramResult install = run_program(L"--install-service");
    ASSERT_EQ(install.exit_code, 0u) << install.output;

    const std::optional<InstalledService> service = installed_service();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->binary_path, quote_argument(installed.wstring()) + L" --service");
    EXPECT_EQ(service->account, L"LocalSystem");
    EXPECT_EQ(service->display_name, L"Vantrel Agent");
    EXPECT_EQ(service->start_type, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(service->service_type & SERVICE_WIN32_OWN_PROCESS, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(read_service_parameter(L"ClientSid"), read_process_user_sid());
    EXPECT_EQ(read_service_parameter(L"LocalAppData"), local_app_data.wstring());
    EXPECT_EQ(read_service_parameter(L"InstalledVersion"), agent_service_version);
    EXPECT_TRUE(fs::is_regular_file(installed));

    // The manager started the installed copy for this session, and it started its worker
    // with the user, the user's folder and the stop event.
    ASSERT_TRUE(wait_for([&] { return fs::exists(worker_record) && service_state() == SERVICE_RUNNING; }))
        << "state " << service_state() << "; log: " << read_text(program_data / L"Vantrel" / L"agent-service.log");
    const std::string record = read_text(worker_record);
    const std::wstring sid = read_process_user_sid();
    EXPECT_NE(record.find(" --service-worker \"" + std::string(sid.begin(), sid.end()) + "\" \""), std::string::npos)
        << record;
    EXPECT_NE(record.find("\n" + local_app_data.string() + "\n"), std::string::npos) << record;

    // A newer installed version is never replaced, and the running service is left alone.
    set_installed_version(newer_than_this_build());
    const ProgramResult refused = run_program(L"--install-service");
    EXPECT_EQ(refused.exit_code, 1u);
    EXPECT_EQ(refused.output,
              "Agent failed: A newer Vantrel Agent service is already installed\r\n");  // text-mode stderr
    EXPECT_EQ(service_state(), static_cast<DWORD>(SERVICE_RUNNING));
    set_installed_version(agent_service_version);

    const ProgramResult uninstall = run_program(L"--uninstall-service");
    ASSERT_EQ(uninstall.exit_code, 0u) << uninstall.output;
    EXPECT_FALSE(installed_service());
    EXPECT_FALSE(parameters_key_exists());
    EXPECT_FALSE(fs::exists(agent_folder));
    // The worker saw the stop event and ended by itself within its grace.
    const std::string log = read_text(program_data / L"Vantrel" / L"agent-service.log");
    EXPECT_NE(log.find("Agent service worker exited with code 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("VANTREL-SVC-STOP-001"), std::string::npos) << log;

    fs::remove(worker_record, ignored);
}

TEST(AgentServiceInstallerTest, UninstallWithoutServiceOrFolderSucceeds) {
    const ProgramResult uninstall = run_program(L"--uninstall-service");
    EXPECT_EQ(uninstall.exit_code, 0u) << uninstall.output;
    EXPECT_FALSE(installed_service());
}

}  // namespace
}  // namespace vantrel
