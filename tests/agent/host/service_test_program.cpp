// A stand-in for the agent program in the service tests: the same installer, service and
// worker, with a live agent that only records how it was started and waits to be stopped.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <windows.h>

#include "agent/host/agent_service_installer.h"
#include "agent/host/agent_service_main.h"
#include "agent/host/service_worker.h"

namespace {

// Writes the worker's command line and environment where the test finds it, then waits
// for the service's stop event as a live agent would.
int recording_live_agent(const vantrel::StopCondition& stop_requested) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr) {
        return 3;
    }
    {
        std::wofstream record(std::filesystem::path(local) / L"vantrel-service-test-worker.txt", std::ios::binary);
        record << GetCommandLineW() << L"\n" << local << L"\n";
    }
    while (!stop_requested()) {
        Sleep(20);
    }
    return 0;
}

int run(int argc, wchar_t** argv) {
    const std::wstring_view mode = argc > 1 ? argv[1] : L"";
    if (mode == L"--install-service" && argc == 2) {
        vantrel::install_agent_service();
        return 0;
    }
    if (mode == L"--uninstall-service" && argc == 2) {
        vantrel::uninstall_agent_service();
        return 0;
    }
    if (mode == L"--service" && argc == 2) {
        return vantrel::run_agent_service();
    }
    if (mode == L"--service-worker" && argc == 5) {
        return vantrel::run_service_worker(argv[2], argv[3], argv[4], recording_live_agent);
    }
    std::fputws(L"unknown mode\n", stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Agent failed: %s\n", error.what());
        return 1;
    }
}
