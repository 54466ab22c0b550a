// The agent's command line: the mode table, the usage line and the handling of failed modes.
#include "agent/host/agent_command_line.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "agent/host/snapshot_modes.h"
#include "agent/identity/agent_log.h"

namespace vantrel {
namespace {

constexpr wchar_t usage_text[] =
    L"Usage: Vantrel.Agent.exe "
    L"--serve|--service|--install-service|--uninstall-service|--install-service-or-serve|--service-worker|"
    L"--serve-live-once|--serve-once|--serve-diagnostic-once|--serve-diagnostic-twice|--serve-diagnostic-thrice\n";

// One switch of the command line. The modes that collect, run the live agent or meet the
// service manager join this table as they are built; until then their switches are
// unknown, as any other would be.
struct AgentMode {
    std::wstring_view name;
    int argument_count;  // argc the switch stands in, the program path included
    int (*run)(int argc, wchar_t** argv);
};

template <std::uint32_t ClientCount>
int serve_diagnostic(int, wchar_t**) {
    run_diagnostic_mode(ClientCount);
    return 0;
}

constexpr std::array modes{
    AgentMode{L"--serve-diagnostic-once", 2, serve_diagnostic<1>},
    AgentMode{L"--serve-diagnostic-twice", 2, serve_diagnostic<2>},
    AgentMode{L"--serve-diagnostic-thrice", 2, serve_diagnostic<3>},
};

int run_mode(int argc, wchar_t** argv) {
    const std::wstring_view name = argv[1];
    for (const AgentMode& mode : modes) {
        if (mode.name == name && mode.argument_count == argc) {
            return mode.run(argc, argv);
        }
    }
    throw std::invalid_argument("Unknown Agent mode");
}

}  // namespace

int run_agent_command_line(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputws(usage_text, stderr);
        std::fflush(stderr);
        return 2;
    }
    try {
        return run_mode(argc, argv);
    } catch (const std::exception& error) {
        log_agent_event("VANTREL-AGENT-001");
        std::fprintf(stderr, "Agent failed: %s\n", error.what());
        std::fflush(stderr);
        return 1;
    }
}

}  // namespace vantrel
