#include "support/agent/file_links.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <windows.h>

#include <winioctl.h>

#include "base/own_executable.h"
#include "base/unique_handle.h"

namespace vantrel::testing {
namespace {

// Wine's own exports that map between Windows and Unix file names.
std::string unix_file_name(const std::filesystem::path& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = to_unix ? to_unix(path.c_str()) : nullptr;
    if (name == nullptr) {
        throw std::runtime_error("wine_get_unix_file_name failed");
    }
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

std::wstring dos_file_name(const char* unix_path) {
    using ToDos = wchar_t*(CDECL*)(const char*);
    const auto to_dos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    wchar_t* name = to_dos ? to_dos(unix_path) : nullptr;
    if (name == nullptr) {
        throw std::runtime_error("wine_get_dos_file_name failed");
    }
    std::wstring text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // test paths are ASCII
}

// Starts a host program (ln, rm), which Wine runs like any program but hands back no
// handle to wait on; the caller watches for its effect instead.
void start_host_program(const char* program, const std::wstring& arguments) {
    const std::wstring path = dos_file_name(program);
    std::wstring command = quote_argument(path) + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &information)) {
        throw std::runtime_error("starting a host program failed");
    }
    const UniqueHandle process(information.hProcess);
    const UniqueHandle thread(information.hThread);
}

// Setup, not a measurement: gives the host program up to 30 s to take effect.
void wait_until(const std::filesystem::path& path, bool link, const char* failure) {
    for (int attempt = 0; is_link(path) != link; ++attempt) {
        if (attempt == 3000) {
            throw std::runtime_error(failure);
        }
        Sleep(10);
    }
}

// The Unix name of an entry that may not exist yet or may be a link: its folder's
// name and its own.
std::wstring unix_entry_name(const std::filesystem::path& path) {
    return widen(unix_file_name(path.parent_path()) + "/" + path.filename().string());
}

// A junction: the mount-point reparse data written onto an empty folder.
void make_junction(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        throw std::runtime_error("CreateDirectoryW failed");
    }
    const UniqueFileHandle folder(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
    const auto substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    // ReparseTag, ReparseDataLength, Reserved, then the mount-point names: the
    // substitute name and an empty print name, each followed by a zero.
    std::vector<BYTE> buffer(8 + 8 + substitute_bytes + 2 * sizeof(wchar_t), 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const auto data_length = static_cast<WORD>(buffer.size() - 8);
    const WORD offsets[4] = {0, substitute_bytes, static_cast<WORD>(substitute_bytes + sizeof(wchar_t)), 0};
    std::memcpy(buffer.data(), &tag, sizeof(tag));
    std::memcpy(buffer.data() + 4, &data_length, sizeof(data_length));
    std::memcpy(buffer.data() + 8, offsets, sizeof(offsets));
    std::memcpy(buffer.data() + 16, substitute.data(), substitute_bytes);
    DWORD returned = 0;
    if (!folder || !DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
        throw std::runtime_error("FSCTL_SET_REPARSE_POINT failed");
    }
}

}  // namespace

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool is_link(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void make_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (running_under_wine()) {
        // CreateSymbolicLinkW succeeds there without making anything.
        start_host_program("/bin/ln", L"-s " + quote_argument(widen(unix_file_name(target))) + L" " +
                                          quote_argument(unix_entry_name(link)));
        wait_until(link, true, "the link was not made");
        return;
    }
    if (std::filesystem::is_directory(target)) {
        make_junction(link, target);
    } else if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        throw std::runtime_error("CreateSymbolicLinkW failed");
    }
    if (!is_link(link)) {
        throw std::runtime_error("the link was not made");
    }
}

void remove_link(const std::filesystem::path& link) {
    if (running_under_wine()) {
        start_host_program("/bin/rm", quote_argument(unix_entry_name(link)));
        wait_until(link, false, "the link was not removed");
        return;
    }
    if (std::filesystem::is_directory(link)) {
        RemoveDirectoryW(link.c_str());  // a junction goes like an empty folder
    } else {
        DeleteFileW(link.c_str());
    }
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
        throw std::runtime_error("the link was not removed");
    }
}

}  // namespace vantrel::testing
