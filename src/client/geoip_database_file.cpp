// The Win32 side of the GeoIP file check: the process user, pinned handles, descriptors.
#include "client/geoip_database_file.h"

#include <aclapi.h>

#include <system_error>

#include "base/token_user.h"

#include "client/geoip_file_security.h"

namespace vantrel::geoip {
namespace {

bool is_trusted_object(HANDLE handle, PSID user) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const UniqueLocalMemory descriptor_owner(descriptor);
    return only_trusted_may_change(descriptor, user);
}

DWORD attributes_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(handle, &information) ? information.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// The folder's path as the file system resolves it, in the "\\?\C:\..." form.
std::filesystem::path final_path(HANDLE folder) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);  // the size needed, terminator included
    }
}

}  // namespace

std::optional<ProcessUser> ProcessUser::read() {
    try {
        const TokenUserRecord record = TokenUserRecord::of_current_process();
        const PSID sid = record.sid();
        const DWORD length = GetLengthSid(sid);
        ProcessUser user;
        user.sid_.resize((length + sizeof(DWORD) - 1) / sizeof(DWORD));
        if (!CopySid(length, user.sid_.data(), sid)) {
            return std::nullopt;
        }
        return user;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<TrustedDatabaseFile> TrustedDatabaseFile::open(const std::filesystem::path& folder,
                                                             std::wstring_view file_name, PSID user) {
    TrustedDatabaseFile result;
    // Links on the way to the folder are followed: the handle pins the folder they lead to,
    // and the final path below names that folder without them.
    result.folder_.reset(CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!result.folder_) {
        return std::nullopt;
    }
    const DWORD folder_attributes = attributes_of(result.folder_.get());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES || (folder_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    const std::filesystem::path folder_path = final_path(result.folder_.get());
    if (folder_path.empty()) {
        return std::nullopt;
    }
    result.path_ = folder_path / file_name;
    // libmaxminddb opens the file for reading with read sharing only; this handle reads no
    // data, so it lets that open through while it keeps writers and deleters out.
    result.file_.reset(CreateFileW(result.path_.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!result.file_) {
        return std::nullopt;
    }
    const DWORD file_attributes = attributes_of(result.file_.get());
    if (file_attributes == INVALID_FILE_ATTRIBUTES ||
        (file_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::nullopt;
    }
    if (!is_trusted_object(result.folder_.get(), user) || !is_trusted_object(result.file_.get(), user)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace vantrel::geoip
