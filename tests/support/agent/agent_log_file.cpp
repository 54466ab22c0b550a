#include "support/agent/agent_log_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <windows.h>

#include <shlobj.h>

#include "base/known_folder.h"

namespace vantrel::testing {

std::string agent_log_text() {
    const std::filesystem::path path =
        std::filesystem::path(known_folder_path(CSIDL_COMMON_APPDATA)) / L"Vantrel" / L"agent-service.log";
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

}  // namespace vantrel::testing
