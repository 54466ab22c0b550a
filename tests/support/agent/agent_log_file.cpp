#include "support/agent/agent_log_file.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <windows.h>

#include <shlobj.h>

#include "base/known_folder.h"

namespace vantrel::testing {
namespace {

// Long enough to hold whole log lines with their millisecond times, so it occurs once.
constexpr std::size_t tail_bytes = 512;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The log and the files it was rotated into, oldest first. The newest is read first: a
// rotation between two reads then shows some lines twice instead of losing them.
std::string whole_log() {
    const std::filesystem::path log =
        std::filesystem::path(known_folder_path(CSIDL_COMMON_APPDATA)) / L"Vantrel" / L"agent-service.log";
    const std::string current = file_text(log);
    const std::string first_rotated = file_text(log.wstring() + L".1");
    return file_text(log.wstring() + L".2") + first_rotated + current;
}

}  // namespace

AgentLogMark::AgentLogMark() {
    const std::string log = whole_log();
    tail_ = log.substr(log.size() - std::min(log.size(), tail_bytes));
}

std::string AgentLogMark::logged_since() const {
    std::string log = whole_log();
    const std::size_t mark = log.find(tail_);
    return mark == std::string::npos ? log : log.substr(mark + tail_.size());
}

}  // namespace vantrel::testing
