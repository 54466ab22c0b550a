#include "agent/identity/agent_log.h"

#include <filesystem>
#include <string>

#include <windows.h>

#include <shlobj.h>

#include "agent/identity/file_logger.h"
#include "agent/identity/known_folder.h"

namespace vantrel {
namespace {

FileLogger& agent_logger() {
    // Built on first use; if building it throws, the next call tries again.
    static FileLogger logger(
        (std::filesystem::path(known_folder_path(CSIDL_COMMON_APPDATA)) / L"Vantrel" / L"agent-service.log").wstring(),
        "AgentService", 524288, 2);
    return logger;
}

}  // namespace

void log_agent_event(std::string_view message) noexcept {
    try {
        agent_logger().write(LogLevel::error, message);
    } catch (...) {
        // The log cannot be written (no folder, a locked or unusable file): keep the
        // caller's error handling going, and leave the line where a debugger sees it.
        try {
            const std::string line = "Vantrel.Agent: " + std::string(message) + "\n";
            OutputDebugStringA(line.c_str());
        } catch (...) {
        }
    }
}

}  // namespace vantrel
