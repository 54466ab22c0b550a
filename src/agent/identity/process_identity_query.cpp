#include "agent/identity/process_identity_query.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include <tlhelp32.h>
#include <winternl.h>

#include "agent/identity/system_time.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"
#include "compat/win32_compat.h"

namespace vantrel {
namespace {

// The 64-bit layout NtQueryInformationProcess fills for ProcessBasicInformation.
static_assert(sizeof(PROCESS_BASIC_INFORMATION) == 48);

using NtQueryInformationProcessFunction = NTSTATUS(NTAPI*)(HANDLE process, ULONG information_class, PVOID information,
                                                           ULONG length, PULONG returned);

IdentityField failed_with_last_error() {
    return IdentityField::failed(identity_status_for_error(GetLastError()));
}

// The parent id the kernel recorded at creation. Looked up at run time because the
// native API is not part of the documented Win32 surface.
std::optional<std::uint32_t> query_parent_pid(HANDLE process) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return std::nullopt;
    }
    const auto query = reinterpret_cast<NtQueryInformationProcessFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
    if (query == nullptr) {
        return std::nullopt;
    }
    PROCESS_BASIC_INFORMATION information{};
    constexpr ULONG process_basic_information = 0;
    if (query(process, process_basic_information, &information, sizeof(information), nullptr) < 0 ||
        information.InheritedFromUniqueProcessId > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(information.InheritedFromUniqueProcessId);
}

}  // namespace

ProcessIdentity query_process_identity(std::uint32_t pid, std::uint32_t parent_pid_hint) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.parent_pid = parent_pid_hint;

    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        // Nothing else can be read; the image path's status speaks for the whole identity.
        const IdentityStatus status = identity_status_for_error(GetLastError());
        identity.start_status = status;
        identity.image_path.status = status;
        return identity;
    }

    const CreationTime creation = query_creation_time(process.get(), precise_system_time_utc_100ns());
    identity.start_status = creation.status;
    if (creation.utc_100ns) {
        identity.key = ProcessKey{pid, *creation.utc_100ns};
    }

    if (parent_pid_hint == 0 && pid != 0) {
        if (const std::optional<std::uint32_t> parent_pid = query_parent_pid(process.get())) {
            identity.parent_pid = *parent_pid;
        }
    }

    identity.image_path = query_image_path(process.get());
    identity.user_name = query_process_user(process.get());
    identity.package_full_name = query_package_name(process.get(), GetPackageFullName);
    identity.package_family_name = query_package_name(process.get(), GetPackageFamilyName);
    return identity;
}

std::vector<ProcessIdentity> take_process_snapshot() {
    const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        throw_last_error("CreateToolhelp32Snapshot failed");
    }

    std::vector<ProcessIdentity> identities;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    bool first = true;
    for (BOOL read = Process32FirstW(snapshot.get(), &entry); read;
         entry.dwSize = sizeof(entry), read = Process32NextW(snapshot.get(), &entry)) {
        first = false;
        identities.push_back(query_process_identity(entry.th32ProcessID, entry.th32ParentProcessID));
    }
    // The failed walk call was the last system call made, so its error is still current.
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
        throw_win32_error(error, first ? "Process32FirstW failed" : "Process32NextW failed");
    }

    resolve_snapshot_parents(identities);
    return identities;
}

CreationTime query_creation_time(HANDLE process, std::uint64_t now_utc_100ns, ProcessTimesFunction query) {
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    if (!query(process, &creation, &exit, &kernel, &user)) {
        return {identity_status_for_error(GetLastError()), std::nullopt};
    }
    const std::uint64_t utc_100ns = filetime_to_100ns(creation);
    if (utc_100ns == 0 || utc_100ns > now_utc_100ns) {
        return {IdentityStatus::other, std::nullopt};
    }
    return {IdentityStatus::ok, utc_100ns};
}

IdentityField query_image_path(HANDLE process, ImageNameFunction query) {
    constexpr DWORD longest_path = 32768;  // the longest path Windows accepts
    for (DWORD capacity = 512;; capacity *= 2) {
        std::wstring buffer(capacity, L'\0');
        DWORD length = capacity;
        if (query(process, 0, buffer.data(), &length)) {
            buffer.resize(std::min(length, capacity));
            return IdentityField::read(std::move(buffer));
        }
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            return IdentityField::failed(identity_status_for_error(error));
        }
        if (capacity * 2 > longest_path) {
            return IdentityField::failed(IdentityStatus::other);
        }
    }
}

IdentityField query_process_user(HANDLE process) {
    UniqueHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.put())) {
        return failed_with_last_error();
    }

    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return failed_with_last_error();
    }
    // DWORD-sized elements keep the SID pointer inside the buffer suitably aligned.
    std::vector<DWORD> token_user((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!GetTokenInformation(token.get(), TokenUser, token_user.data(), size, &size)) {
        return failed_with_last_error();
    }
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(token_user.data())->User.Sid;

    DWORD account_length = 0;
    DWORD domain_length = 0;
    SID_NAME_USE use{};
    if (LookupAccountSidW(nullptr, sid, nullptr, &account_length, nullptr, &domain_length, &use) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return IdentityField::failed(IdentityStatus::other);
    }
    std::wstring account(account_length, L'\0');
    std::wstring domain(domain_length, L'\0');
    if (!LookupAccountSidW(nullptr, sid, account.data(), &account_length, domain.data(), &domain_length, &use)) {
        return failed_with_last_error();
    }
    // On success the lengths no longer count the terminating nulls.
    account.resize(std::min<std::size_t>(account_length, account.size()));
    domain.resize(std::min<std::size_t>(domain_length, domain.size()));
    return IdentityField::read(domain.empty() ? account : domain + L'\\' + account);
}

IdentityField query_package_name(HANDLE process, PackageNameFunction query) {
    UINT32 length = 0;
    LONG result = query(process, &length, nullptr);
    if (result == ERROR_INSUFFICIENT_BUFFER) {
        if (length <= 1) {
            return IdentityField::failed(IdentityStatus::other);
        }
        std::wstring buffer(length, L'\0');
        result = query(process, &length, buffer.data());
        if (result == ERROR_SUCCESS) {
            // The length counts the terminating null; never trust it beyond the buffer.
            const std::size_t counted = std::min<std::size_t>(length, buffer.size());
            buffer.resize(counted == 0 ? 0 : counted - 1);
            return IdentityField::read(std::move(buffer));
        }
    }
    // APPMODEL_ERROR_NO_PACKAGE, the answer for every unpackaged process, maps to other.
    return IdentityField::failed(identity_status_for_error(static_cast<std::uint32_t>(result)));
}

}  // namespace vantrel
