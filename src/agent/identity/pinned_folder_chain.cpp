#include "agent/identity/pinned_folder_chain.h"

#include <system_error>

#include <windows.h>

#include "base/win32_error.h"

namespace vantrel {
namespace {

[[noreturn]] void throw_create_failure(const std::filesystem::path& folder, DWORD error) {
    throw std::filesystem::filesystem_error("create_directories", folder,
                                            std::error_code(static_cast<int>(error), win32_category()));
}

void create_folder(const std::filesystem::path& folder) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw_create_failure(folder, GetLastError());
    }
}

// Opens the entry itself (links are not followed), refusing delete sharing. Listing access
// makes the share mode count: a handle with attribute access alone takes part in no share
// check, so the folder could still be renamed or deleted under it.
UniqueFileHandle open_folder(const std::filesystem::path& folder) {
    UniqueFileHandle handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return {};
    }
    return handle;
}

}  // namespace

bool PinnedFolderChain::is_link(const std::filesystem::path& path) {
    // Wine follows links even when asked to open the link itself, but the attributes
    // of the path tell on both systems.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<PinnedFolderChain> PinnedFolderChain::pin(std::span<const std::filesystem::path> chain, bool create) {
    if (create && !chain.empty()) {
        // Above the chain the folders are trusted, and the usual way of creating them will do.
        const std::filesystem::path outer = chain.front().parent_path();
        std::error_code error;
        if (!outer.empty() && !std::filesystem::create_directories(outer, error) && error) {
            throw std::filesystem::filesystem_error("create_directories", outer, in_win32_category(error));
        }
    }
    PinnedFolderChain pinned;
    for (const std::filesystem::path& folder : chain) {
        // The folder before is pinned and no link, so a folder created here lands inside it.
        if (create) {
            create_folder(folder);
        }
        UniqueFileHandle handle = open_folder(folder);
        if (!handle || is_link(folder)) {
            return std::nullopt;
        }
        pinned.folders_.push_back(std::move(handle));
    }
    return pinned;
}

}  // namespace vantrel
