// The agent's one log, "agent-service.log" under ProgramData\Vantrel, shared by every
// agent process (process mode, the service and its worker).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "agent/identity/agent_folder.h"
#include "agent/identity/file_logger.h"

namespace vantrel {

// The log file in the folder Vantrel of `program_data`, written only once that folder is
// secured as the installer secures it (`SecuredAgentFolder`): created with or taken over
// for the agent's owner and DACL, with links and second names of files inside removed,
// and held open for the life of the log so it cannot be swapped for a link. The agent runs
// as LocalSystem or elevated, and a folder any user could prepare would otherwise lead its
// writes, and its rotation's renames and deletions, anywhere. Any thread may write.
class AgentLog {
public:
    explicit AgentLog(std::filesystem::path program_data);

    // Writes `message` as one ERROR line, securing the folder first when it is not yet
    // (again after a failure). Throws what securing the folder or writing the line throws
    // ("The Agent service folder is a link", "Unable to open log file", ...): the line is
    // then lost.
    void write(std::string_view message);

    // The same for error handlers that must finish their own work: a failure of the log
    // never escapes, and the line then goes where a debugger sees it.
    void write_or_tell_debugger(std::string_view message) noexcept;

private:
    std::filesystem::path program_data_;
    std::mutex mutex_;  // guards the two below
    std::optional<SecuredAgentFolder> folder_;
    std::optional<FileLogger> logger_;
};

// Writes `message` as one ERROR line of the agent's log under the ProgramData known
// folder, as `AgentLog::write_or_tell_debugger` does.
void log_agent_event(std::string_view message) noexcept;

}  // namespace vantrel
