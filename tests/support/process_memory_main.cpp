// Prints the private committed memory of a running program, as Windows counts it, for the
// memory benchmark (see the README); not part of the product.
//
//   vantrel_process_memory.exe <full image path>
//
// Prints one line "<process id> <bytes>"; exit code 1 when no process runs that image or its
// memory cannot be read. Under Wine this is the Windows address space only: what Wine's own
// Unix side allocates for the process (its software OpenGL renderer, X11) is not in it.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "base/unique_handle.h"
#include "support/process_memory.h"

namespace {

struct ProcessMemory {
    DWORD process_id = 0;
    std::uint64_t committed_private = 0;  // bytes
};

std::wstring image_path_of(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
        return {};
    }
    path.resize(length);
    return path;
}

std::optional<ProcessMemory> find_process(const std::wstring& image_path) {
    const vantrel::UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return std::nullopt;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        const vantrel::UniqueHandle process(
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
        if (process && CompareStringOrdinal(image_path_of(process.get()).c_str(), -1, image_path.c_str(), -1, TRUE) ==
                           CSTR_EQUAL) {
            return ProcessMemory{entry.th32ProcessID, vantrel::testing::committed_private_bytes(process.get())};
        }
    }
    return std::nullopt;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: vantrel_process_memory.exe <full image path>\n", stderr);
        return 2;
    }
    const std::optional<ProcessMemory> memory = find_process(argv[1]);
    if (!memory || memory->committed_private == 0) {
        std::fputs("no such process, or its memory cannot be read\n", stderr);
        return 1;
    }
    std::printf("%lu %llu\n", memory->process_id, static_cast<unsigned long long>(memory->committed_private));
    return 0;
}
