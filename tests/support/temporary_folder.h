// A uniquely named folder under the user's temp folder, removed with its contents.
#pragma once

#include <filesystem>

namespace vantrel::testing {

// Owned by one test; removes the folder in its destructor.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vantrel::testing
