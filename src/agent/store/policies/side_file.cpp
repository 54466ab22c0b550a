// A small file beside the history database, written whole and durably.
#include "agent/store/policies/side_file.h"

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "agent/identity/pinned_folder_chain.h"
#include "agent/store/sqlite/database_location.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Holds the file's folders while it lives, so that none is swapped for a link meanwhile, after
// refusing links among them and at `files`. Absent when the folder does not exist and `create`
// is false.
std::optional<PinnedFolderChain> pin_folders(const fs::path& file, std::initializer_list<fs::path> files, bool create) {
    std::optional<PinnedFolderChain> pinned =
        PinnedFolderChain::pin(folders_to_pin(fs::absolute(file).parent_path()), create);
    if (pinned) {
        for (const fs::path& checked : files) {
            if (has_link_below_local_app_data(checked) || leads_elsewhere(checked)) {
                pinned.reset();
                break;
            }
        }
    }
    std::error_code missing;
    if (!pinned && (create || fs::exists(file.parent_path(), missing) || missing)) {
        throw std::runtime_error("Database path contains a junction or symbolic link");
    }
    return pinned;
}

// A failure of `call` on `file`, naming both: several side files lie beside the history.
[[noreturn]] void throw_file_error(DWORD error, const char* call, const fs::path& file) {
    throw std::system_error(static_cast<int>(error), win32_category(),
                            std::string(call) + " failed (" + sqlite_file_name(file) + ")");
}

std::optional<std::string> read_whole(const fs::path& file, std::uint64_t max_bytes) {
    if (is_folder(file)) {
        throw SideFile::NotAFile();
    }
    const UniqueFileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::nullopt;
        }
        throw_file_error(error, "CreateFileW", file);
    }
    std::string content;
    char buffer[65536];
    DWORD count = 0;
    while (content.size() <= max_bytes) {
        if (!ReadFile(handle.get(), buffer, sizeof(buffer), &count, nullptr)) {
            throw_file_error(GetLastError(), "ReadFile", file);
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, count);
    }
    return content;
}

void write_whole(const fs::path& file, std::string_view content) {
    const UniqueFileHandle handle(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        throw_file_error(GetLastError(), "CreateFileW", file);
    }
    DWORD written = 0;
    if (content.size() > std::numeric_limits<DWORD>::max() ||
        !WriteFile(handle.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size()) {
        throw_file_error(GetLastError(), "WriteFile", file);
    }
    // On the disk before the file takes its name: a power loss then leaves the file before this
    // write or after it, never one cut short.
    if (!FlushFileBuffers(handle.get())) {
        throw_file_error(GetLastError(), "FlushFileBuffers", file);
    }
}

// The reason the file stays, if it does; none once it is gone.
std::error_code delete_file(const fs::path& file) noexcept {
    if (DeleteFileW(file.c_str())) {
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return {};
    }
    return {static_cast<int>(error), win32_category()};
}

}  // namespace

SideFile::SideFile(const fs::path& database, const wchar_t* suffix)
    : path_(with_suffix(database, suffix)),
      staging_(with_suffix(path_, L".next")),
      aside_(with_suffix(path_, L".unreadable")) {}

std::optional<std::string> SideFile::read(std::uint64_t max_bytes) const {
    const std::optional<PinnedFolderChain> pinned = pin_folders(path_, {path_}, false);
    if (!pinned) {
        return std::nullopt;
    }
    return read_whole(path_, max_bytes);
}

void SideFile::write(std::string_view content) const {
    const std::optional<PinnedFolderChain> pinned = pin_folders(path_, {path_, staging_}, true);
    // A file left by a write that a kill ended goes first; a link is deleted, not followed.
    if (const std::error_code error = delete_file(staging_)) {
        throw_file_error(static_cast<DWORD>(error.value()), "DeleteFileW", staging_);
    }
    try {
        write_whole(staging_, content);
        if (!MoveFileExW(staging_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            throw_file_error(GetLastError(), "MoveFileExW", path_);
        }
    } catch (...) {
        delete_file(staging_);
        throw;
    }
}

std::error_code SideFile::remove() const noexcept {
    try {
        const std::optional<PinnedFolderChain> pinned = pin_folders(path_, {path_}, false);
        return pinned ? delete_file(path_) : std::error_code();
    } catch (...) {
        return std::make_error_code(std::errc::operation_not_permitted);  // a link, or no memory
    }
}

bool SideFile::set_aside() const noexcept {
    try {
        const std::optional<PinnedFolderChain> pinned = pin_folders(path_, {path_, aside_}, false);
        return pinned && move_aside(path_);
    } catch (...) {
        return false;
    }
}

bool SideFile::copy_aside() const noexcept {
    try {
        const std::optional<PinnedFolderChain> pinned = pin_folders(path_, {path_, aside_}, false);
        return pinned && !delete_file(aside_) && CopyFileW(path_.c_str(), aside_.c_str(), TRUE) != 0;
    } catch (...) {
        return false;
    }
}

}  // namespace vantrel
