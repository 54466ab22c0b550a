#include "support/temporary_folder.h"

#include <atomic>
#include <string>
#include <system_error>

#include <windows.h>

namespace vantrel::testing {

TemporaryFolder::TemporaryFolder() {
    static std::atomic<unsigned> counter{0};
    const std::wstring name =
        L"vantrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1));
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vantrel::testing
