#include "support/agent/agent_log_file.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <windows.h>

#include <shlobj.h>

#include "base/known_folder.h"
#include "base/unique_handle.h"

namespace vantrel::testing {
namespace {

// Long enough to hold whole log lines with their millisecond times, so it occurs once.
constexpr std::size_t tail_bytes = 512;
constexpr int open_attempts = 200;  // ten seconds

// The file's bytes; empty when there is no such file. Shared for deletion so that reading
// never keeps an agent from rotating the log. An open that fails for another reason is
// tried again for a while: read as empty, the file would hide the lines it holds.
std::string file_text(const std::filesystem::path& path) {
    for (int attempt = 1;; ++attempt) {
        const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || attempt == open_attempts) {
                return {};
            }
            Sleep(50);
            continue;
        }
        std::string text;
        char buffer[65536];
        DWORD read = 0;
        while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
            text.append(buffer, read);
        }
        return text;
    }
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

std::string AgentLogMark::logged_since_naming(const std::string& text) const {
    const std::string logged = logged_since();
    std::string naming;
    std::size_t start = 0;
    while (start < logged.size()) {
        const std::size_t end = std::min(logged.find('\n', start), logged.size());
        const std::string_view line(logged.data() + start, end - start);
        if (line.find(text) != std::string_view::npos) {
            naming.append(line).push_back('\n');
        }
        start = end + 1;
    }
    return naming;
}

}  // namespace vantrel::testing
