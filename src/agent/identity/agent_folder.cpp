#include "agent/identity/agent_folder.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr int removal_attempts = 10;

bool is_reparse_point(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The owner and DACL of agent_folder_sddl.
class FolderSecurity {
public:
    FolderSecurity() {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(agent_folder_sddl, SDDL_REVISION_1, descriptor_.put(),
                                                                  nullptr)) {
            throw_last_error("Convert service binary ACL failed");
        }
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        if (!GetSecurityDescriptorOwner(descriptor_.get(), &owner_, &defaulted) ||
            !GetSecurityDescriptorDacl(descriptor_.get(), &present, &dacl_, &defaulted) || !present ||
            dacl_ == nullptr) {
            throw_last_error("Convert service binary ACL failed");
        }
        if (!InitializeAcl(reinterpret_cast<PACL>(empty_acl_), sizeof(empty_acl_), ACL_REVISION)) {
            throw_last_error("Convert service binary ACL failed");
        }
    }

    PSECURITY_DESCRIPTOR descriptor() const noexcept { return descriptor_.get(); }

    // The agent's owner and protected DACL.
    void apply_protected(HANDLE entry) const { apply(entry, PROTECTED_DACL_SECURITY_INFORMATION, dacl_); }

    // The agent's owner, and only what the folder above passes down.
    void apply_inherited(HANDLE entry) const {
        apply(entry, UNPROTECTED_DACL_SECURITY_INFORMATION, reinterpret_cast<PACL>(const_cast<DWORD*>(empty_acl_)));
    }

private:
    void apply(HANDLE entry, SECURITY_INFORMATION protection, PACL dacl) const {
        const DWORD result =
            SetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | protection,
                            owner_, nullptr, dacl, nullptr);
        if (result != ERROR_SUCCESS) {
            throw_win32_error(result, "Set service binary ACL failed");
        }
    }

    UniqueLocalMemory descriptor_;
    PSID owner_ = nullptr;     // inside descriptor_
    PACL dacl_ = nullptr;      // inside descriptor_
    DWORD empty_acl_[4] = {};  // an ACL header without entries, DWORD-aligned
};

// Opens the entry itself, never what a link leads to, to change its security; no delete
// sharing, so it stays the entry that was checked. `extra_access` FILE_LIST_DIRECTORY
// makes the sharing bind (the system records no sharing for a handle that only reads
// attributes and security), so that nobody renames the folder while it is held.
UniqueFileHandle open_entry(const std::filesystem::path& path, DWORD extra_access = 0) {
    return UniqueFileHandle(CreateFileW(path.c_str(),
                                        READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES | extra_access,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

[[noreturn]] void throw_link() {
    throw std::runtime_error("The Agent service folder is a link");
}

// Wine reports a link through the attributes of its path even where the handle's
// attributes show its target, so both are asked.
bool is_plain_folder(const std::filesystem::path& path, HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           !is_reparse_point(information.dwFileAttributes) && attributes != INVALID_FILE_ATTRIBUTES &&
           !is_reparse_point(attributes);
}

// Removes one entry's name: a link goes without what it leads to, a file only this name.
// The error that stopped it, or ERROR_SUCCESS (also when the name was gone already).
DWORD delete_name(const std::filesystem::path& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    const BOOL removed =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    const DWORD error = removed ? ERROR_SUCCESS : GetLastError();
    return is_missing(error) ? ERROR_SUCCESS : error;
}

void remove_name(const std::filesystem::path& path, DWORD attributes) {
    const DWORD error = delete_name(path, attributes);
    if (error != ERROR_SUCCESS) {
        throw_win32_error(error, "Set service binary ACL failed");
    }
}

// Lists the names inside `folder`, without "." and "..".
std::vector<WIN32_FIND_DATAW> folder_entries(const std::filesystem::path& folder, DWORD& error) {
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW data{};
    const UniqueFindHandle search(
        FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    error = ERROR_SUCCESS;
    if (!search) {
        error = GetLastError();
        return entries;
    }
    do {
        const std::wstring_view name(data.cFileName);
        if (name != L"." && name != L"..") {
            entries.push_back(data);
        }
    } while (FindNextFileW(search.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        error = GetLastError();
    }
    return entries;
}

void take_over_contents(const std::filesystem::path& folder, std::span<const std::filesystem::path> chain,
                        const FolderSecurity& security) {
    DWORD error = ERROR_SUCCESS;
    for (const WIN32_FIND_DATAW& entry : folder_entries(folder, error)) {
        const std::filesystem::path path = folder / entry.cFileName;
        const bool in_chain = std::find(chain.begin(), chain.end(), path) != chain.end();
        if (is_reparse_point(entry.dwFileAttributes)) {
            if (in_chain) {
                throw_link();
            }
            remove_name(path, entry.dwFileAttributes);
            continue;
        }
        const UniqueFileHandle handle = open_entry(path);
        if (!handle && is_missing(GetLastError())) {
            continue;  // gone since it was listed (an agent's log rotated meanwhile)
        }
        BY_HANDLE_FILE_INFORMATION information{};
        if (!handle || !GetFileInformationByHandle(handle.get(), &information)) {
            throw_last_error("Set service binary ACL failed");
        }
        const bool is_folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Another name of the same file could lie anywhere; writing through this one
        // (the log) would change that file too.
        if (!is_folder && information.nNumberOfLinks > 1) {
            remove_name(path, information.dwFileAttributes);
            continue;
        }
        if (!in_chain) {
            security.apply_inherited(handle.get());
        }
        if (is_folder) {
            take_over_contents(path, chain, security);
        }
    }
    if (error != ERROR_SUCCESS && !is_missing(error)) {
        throw_win32_error(error, "Set service binary ACL failed");
    }
}

// The names inside the open folder `folder`, without "." and "..", read through its handle
// so that they are the names of the folder that was opened, whatever its path leads to now.
std::vector<std::wstring> names_inside(HANDLE folder, DWORD& error) {
    std::vector<std::wstring> names;
    std::vector<std::byte> buffer(65536);
    error = ERROR_SUCCESS;
    for (FILE_INFO_BY_HANDLE_CLASS query = FileIdBothDirectoryRestartInfo;; query = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(folder, query, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            error = GetLastError() == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : GetLastError();
            return names;
        }
        for (std::size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                names.emplace_back(name);
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            offset += entry->NextEntryOffset;
        }
    }
}

// Marks the open entry for deletion; it goes when its last handle is closed.
DWORD delete_open_entry(HANDLE entry, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        FILE_BASIC_INFO basic{};  // times of 0 stay as they are
        basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) {
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        }
        SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof(basic));
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof(disposition)) ? ERROR_SUCCESS
                                                                                                     : GetLastError();
}

// One pass over `path`; the first error that stopped it, or ERROR_SUCCESS. Each entry is
// opened itself, never what a link leads to, and held without delete sharing until it is
// removed: while a folder is open nobody can rename it or swap it for a link, so the path
// of each entry inside still leads into the folder that was listed.
DWORD remove_tree_once(const std::filesystem::path& path, const FolderListed& on_listed) {
    UniqueFileHandle entry(CreateFileW(
        path.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!entry || !GetFileInformationByHandle(entry.get(), &information)) {
        const DWORD error = GetLastError();
        return is_missing(error) ? ERROR_SUCCESS : error;
    }
    const DWORD path_attributes = GetFileAttributesW(path.c_str());
    if (is_reparse_point(information.dwFileAttributes) ||
        (path_attributes != INVALID_FILE_ATTRIBUTES && is_reparse_point(path_attributes))) {
        // Wine opens what a link leads to, whatever it is asked: a link goes by its name.
        entry.reset();
        return delete_name(path,
                           path_attributes != INVALID_FILE_ATTRIBUTES ? path_attributes : information.dwFileAttributes);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        DWORD error = ERROR_SUCCESS;
        const std::vector<std::wstring> names = names_inside(entry.get(), error);
        if (error != ERROR_SUCCESS) {
            return error;
        }
        if (on_listed) {
            on_listed(path);
        }
        for (const std::wstring& name : names) {
            error = remove_tree_once(path / name, on_listed);
            if (error != ERROR_SUCCESS) {
                return error;
            }
        }
    }
    return delete_open_entry(entry.get(), information.dwFileAttributes);
}

}  // namespace

SecuredAgentFolder SecuredAgentFolder::secure(std::span<const std::filesystem::path> chain) {
    const FolderSecurity security;
    const std::filesystem::path trusted = chain.front().parent_path();
    std::error_code create_error;
    if (!std::filesystem::create_directories(trusted, create_error) && create_error) {
        throw std::filesystem::filesystem_error("create_directories", trusted, in_win32_category(create_error));
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), security.descriptor(), FALSE};
    SecuredAgentFolder secured;
    for (const std::filesystem::path& folder : chain) {
        // A new folder is born with the agent's security, so there is no moment in which
        // a user could open it for writing. The folder before is pinned and no link, so
        // this one lands inside it.
        if (!CreateDirectoryW(folder.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
            throw std::filesystem::filesystem_error(
                "create_directories", folder, std::error_code(static_cast<int>(GetLastError()), win32_category()));
        }
        UniqueFileHandle handle = open_entry(folder, FILE_LIST_DIRECTORY);
        if (!handle) {
            throw_last_error("Set service binary ACL failed");
        }
        if (!is_plain_folder(folder, handle.get())) {
            throw_link();
        }
        security.apply_protected(handle.get());
        secured.pinned_.push_back(std::move(handle));
    }
    take_over_contents(chain.front(), chain, security);
    secured.folder_ = chain.back();
    return secured;
}

void remove_agent_folder(const std::filesystem::path& folder, const FolderListed& on_listed) {
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < removal_attempts; ++attempt) {
        error = remove_tree_once(folder, on_listed);
        if ((error != ERROR_DIR_NOT_EMPTY && error != ERROR_ACCESS_DENIED) || attempt + 1 == removal_attempts) {
            break;
        }
        // Something still holds an entry open (a scanner, an indexer): give it a moment.
        Sleep(100);
    }
    if (error != ERROR_SUCCESS) {
        throw_win32_error(error, "Remove Agent service directory failed");
    }
}

}  // namespace vantrel
