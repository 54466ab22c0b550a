// The agent's command line: the mode table, the usage line and the handling of failed modes.
#include "agent/host/agent_command_line.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <windows.h>

#include "agent/collection/collector_runtime.h"
#include "agent/host/agent_service_installer.h"
#include "agent/host/agent_service_main.h"
#include "agent/host/console_stop.h"
#include "agent/host/instance_mutex.h"
#include "agent/host/live_agent.h"
#include "agent/host/process_elevation.h"
#include "agent/host/service_worker.h"
#include "agent/host/snapshot_modes.h"
#include "agent/host/start_refusal.h"
#include "agent/identity/agent_log.h"

namespace vantrel {
namespace {

constexpr wchar_t usage_text[] =
    L"Usage: Vantrel.Agent.exe "
    L"--serve|--service|--install-service|--uninstall-service|--install-service-or-serve|--service-worker|"
    L"--serve-live-once|--serve-once|--serve-diagnostic-once|--serve-diagnostic-twice|--serve-diagnostic-thrice\n";

constexpr std::uint64_t one_shot_catalog_capacity = 256;
constexpr std::uint64_t one_shot_queue_capacity = 8192;
constexpr std::int64_t one_shot_seconds = 2;

// One switch of the command line.
struct AgentMode {
    std::wstring_view name;
    int argument_count;  // argc the switch stands in, the program path included; 0: any
    int (*run)(int argc, wchar_t** argv);
    // Whether a failure ends the process with its `AgentRefusal` rather than 1: the
    // service worker's exit code is what its service stops with, and so what the desktop
    // learns of why the agent did not come.
    bool exits_with_refusal = false;
};

void require_elevation(const char* refusal) {
    if (!is_elevated()) {
        throw StartRefusal(AgentRefusal::missing_rights, refusal);
    }
}

constexpr char install_refusal[] = "Administrator permission is required to install the Agent service";

int install_service(int, wchar_t**) {
    require_elevation(install_refusal);
    install_agent_service();
    return 0;
}

int uninstall_service(int, wchar_t**) {
    require_elevation("Administrator permission is required to uninstall the Agent service");
    uninstall_agent_service();
    return 0;
}

// Where the service cannot be installed, the agent still serves as a process.
int install_service_or_serve(int, wchar_t**) {
    require_elevation(install_refusal);
    try {
        install_agent_service();
        return 0;
    } catch (const std::exception& error) {
        log_agent_event(std::string("VANTREL-SVC-INSTALL-001 ") + error.what());
        std::fprintf(stderr, "Agent service unavailable; using process mode: %s\n", error.what());
        std::fflush(stderr);
    }
    return run_live_agent(false, console_stop_condition());
}

int run_service(int, wchar_t**) {
    return run_agent_service();
}

int run_worker(int, wchar_t** argv) {
    require_elevation("The Agent service worker requires elevated permission");
    return run_service_worker(argv[2], argv[3], argv[4],
                              [](const StopCondition& stop) { return run_live_agent(false, stop); });
}

int serve(int, wchar_t**) {
    return run_live_agent(false, console_stop_condition());
}

int serve_live_once(int, wchar_t**) {
    return run_live_agent(true, console_stop_condition());
}

// Collects for two seconds, then stores and serves what was collected. The collector is
// gone before the client is waited for. It holds the live agent's instance mutex for its
// run: beside a live agent it would write the history that agent's storage thread prepares
// and wait for a client on the pipe that agent serves.
int serve_once(int, wchar_t**) {
    require_elevation("Administrator permission is required for ETW collection");
    const UniqueHandle instance =
        refuse_unless_done(AgentRefusal::foreign_instance_lock, [] { return take_instance_mutex(); });
    if (!instance) {
        throw std::runtime_error("Another Agent is running; it already collects and stores the history");
    }
    ApplicationDescriptorCatalog catalog(one_shot_catalog_capacity, one_shot_catalog_capacity, {}, {});
    CollectorSnapshot snapshot;
    {
        CollectorRuntime collector(one_shot_queue_capacity);
        snapshot = collector.run_for(one_shot_seconds);
    }
    serve_collected_snapshot(std::move(snapshot), catalog);
    return 0;
}

template <std::uint32_t ClientCount>
int serve_diagnostic(int, wchar_t**) {
    run_diagnostic_mode(ClientCount);
    return 0;
}

constexpr std::array modes{
    AgentMode{L"--install-service-or-serve", 2, install_service_or_serve},
    AgentMode{L"--uninstall-service", 2, uninstall_service},
    AgentMode{L"--install-service", 2, install_service},
    AgentMode{L"--service", 2, run_service},
    AgentMode{L"--service-worker", 5, run_worker, true},
    AgentMode{L"--serve", 0, serve},
    AgentMode{L"--serve-live-once", 0, serve_live_once},
    AgentMode{L"--serve-once", 2, serve_once},
    AgentMode{L"--serve-diagnostic-once", 2, serve_diagnostic<1>},
    AgentMode{L"--serve-diagnostic-twice", 2, serve_diagnostic<2>},
    AgentMode{L"--serve-diagnostic-thrice", 2, serve_diagnostic<3>},
};

const AgentMode* find_mode(int argc, wchar_t** argv) {
    const std::wstring_view name = argv[1];
    for (const AgentMode& mode : modes) {
        if (mode.name == name && (mode.argument_count == 0 || mode.argument_count == argc)) {
            return &mode;
        }
    }
    return nullptr;
}

// The process's first desktop use (its desktop window and built-in window classes), made
// here on the main thread before any thread of the agent starts: under Wine, made first on
// a worker thread while others start, it can deadlock with thread creation for good.
void set_up_desktop_use() {
    GetDesktopWindow();
}

int failure_exit_code(const AgentMode* mode, const std::exception& error) {
    const auto* refusal = dynamic_cast<const StartRefusal*>(&error);
    if (mode == nullptr || !mode->exits_with_refusal || refusal == nullptr) {
        return 1;
    }
    return static_cast<int>(refusal->refusal());
}

}  // namespace

int run_agent_command_line(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputws(usage_text, stderr);
        std::fflush(stderr);
        return 2;
    }
    const AgentMode* mode = find_mode(argc, argv);
    try {
        if (mode == nullptr) {
            throw std::invalid_argument("Unknown Agent mode");
        }
        set_up_desktop_use();
        return mode->run(argc, argv);
    } catch (const std::exception& error) {
        // A service worker has no console: the log is where its reason can be read.
        log_agent_event(std::string("VANTREL-AGENT-001 ") + error.what());
        std::fprintf(stderr, "Agent failed: %s\n", error.what());
        std::fflush(stderr);
        return failure_exit_code(mode, error);
    }
}

}  // namespace vantrel
