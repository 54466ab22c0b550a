#include "agent/identity/agent_log.h"

#include <array>
#include <string>
#include <utility>

#include <windows.h>

#include <shlobj.h>

#include "base/known_folder.h"

namespace vantrel {
namespace {

constexpr std::uint64_t log_max_bytes = 524288;
constexpr std::uint64_t log_max_files = 2;

// For a line the log could not take (no secured folder, a locked or unusable file): the
// caller's error handling goes on, and a debugger still sees the line.
void tell_debugger(std::string_view message) noexcept {
    try {
        const std::string line = "Vantrel.Agent: " + std::string(message) + "\n";
        OutputDebugStringA(line.c_str());
    } catch (...) {
    }
}

}  // namespace

AgentLog::AgentLog(std::filesystem::path program_data) : program_data_(std::move(program_data)) {}

void AgentLog::write(std::string_view message) {
    FileLogger* logger = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (!logger_) {
            const std::array chain{program_data_ / L"Vantrel"};
            folder_.emplace(SecuredAgentFolder::secure(chain));
            logger_.emplace((folder_->folder() / L"agent-service.log").wstring(), "AgentService", log_max_bytes,
                            log_max_files);
        }
        logger = &*logger_;
    }
    logger->write(LogLevel::error, message);  // the logger serialises its own lines
}

void AgentLog::write_or_tell_debugger(std::string_view message) noexcept {
    try {
        write(message);
    } catch (...) {
        tell_debugger(message);
    }
}

void log_agent_event(std::string_view message) noexcept {
    try {
        // Built on first use; if building it throws, the next call tries again. It lives
        // until the process exits.
        static AgentLog log(known_folder_path(CSIDL_COMMON_APPDATA));
        log.write_or_tell_debugger(message);
    } catch (...) {
        tell_debugger(message);
    }
}

}  // namespace vantrel
