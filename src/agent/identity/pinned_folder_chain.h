// Folders held open so that none can be renamed, deleted or swapped for a link while
// the agent writes and deletes files below them on a user's behalf.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/unique_handle.h"

namespace vantrel {

// Each folder is opened without delete sharing, so while the chain is held nobody can
// rename or remove it, and only a folder that is no link (no junction, symbolic link or
// other reparse point) is accepted. Owned by one operation on one thread.
class PinnedFolderChain {
public:
    // Pins the folders of `chain`, outermost first; each must lie directly inside the
    // one before. With `create`, a missing folder is created first (the parent of the
    // outermost one with all its ancestors); a folder that cannot be created throws
    // std::filesystem::filesystem_error naming "create_directories". Absent when a
    // folder is a link, is no folder, cannot be opened or, without `create`, is missing.
    static std::optional<PinnedFolderChain> pin(std::span<const std::filesystem::path> chain, bool create);

    // Whether the file system entry `path` is itself a link (not what it points to).
    static bool is_link(const std::filesystem::path& path);

private:
    std::vector<UniqueFileHandle> folders_;
};

}  // namespace vantrel
