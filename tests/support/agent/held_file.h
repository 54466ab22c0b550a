// A file held open by another program that does not share its deletion, or anything.
#pragma once

#include <filesystem>

#include "base/unique_handle.h"

namespace vantrel::testing {

// Holds a file open as an antivirus or a backup tool may: reading and writing shared, deleting
// not, so that deleting or renaming it fails while this lives.
class HeldWithoutDeleteSharing {
public:
    explicit HeldWithoutDeleteSharing(const std::filesystem::path& file);
    bool held() const noexcept { return static_cast<bool>(handle_); }

private:
    UniqueFileHandle handle_;
};

// Holds a file open as another program may, sharing nothing with anyone; the file is made when
// there is none.
class HeldWithoutSharing {
public:
    explicit HeldWithoutSharing(const std::filesystem::path& file);
    bool held() const noexcept { return static_cast<bool>(handle_); }

private:
    UniqueFileHandle handle_;
};

}  // namespace vantrel::testing
