// RAII owners for Win32 handles and system-allocated memory: one traits type per kind of
// handle over UniqueResource, so every handle is released on every path.
#pragma once

#include <windows.h>

#include <bcrypt.h>
#include <objbase.h>

#include "base/unique_resource.h"

namespace vantrel {

struct KernelHandleTraits {  // events, mutexes, processes, threads, tokens, jobs, pipes
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { CloseHandle(value); }
};

struct FileHandleTraits {  // CreateFileW and Toolhelp report failure as INVALID_HANDLE_VALUE
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer value) noexcept { CloseHandle(value); }
};

struct RegistryKeyTraits {
    using pointer = HKEY;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { RegCloseKey(value); }
};

struct ServiceHandleTraits {
    using pointer = SC_HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { CloseServiceHandle(value); }
};

struct LocalMemoryTraits {  // buffers the system allocates with LocalAlloc (SIDs, SDDL)
    using pointer = HLOCAL;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { LocalFree(value); }
};

struct FindHandleTraits {  // FindFirstFileExW searches
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer value) noexcept { FindClose(value); }
};

struct IconHandleTraits {  // icons from the shell, image lists and PrivateExtractIconsW
    using pointer = HICON;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { DestroyIcon(value); }
};

struct CryptoAlgorithmTraits {  // BCryptOpenAlgorithmProvider
    using pointer = BCRYPT_ALG_HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { BCryptCloseAlgorithmProvider(value, 0); }
};

struct CryptoHashTraits {  // BCryptCreateHash
    using pointer = BCRYPT_HASH_HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { BCryptDestroyHash(value); }
};

struct ModuleTraits {  // LoadLibraryExW, also of files loaded only to read their resources
    using pointer = HMODULE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { FreeLibrary(value); }
};

struct TaskMemoryTraits {  // memory the shell and COM allocate for the caller (SHGetKnownFolderPath)
    using pointer = wchar_t*;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { CoTaskMemFree(value); }
};

template <typename Object>
struct GdiObjectTraits {  // brushes, pens, bitmaps, regions and fonts
    using pointer = Object;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { DeleteObject(value); }
};

struct WindowTraits {  // windows this code created; DestroyWindow works only on the creating thread
    using pointer = HWND;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { DestroyWindow(value); }
};

struct MemoryDcTraits {  // CreateCompatibleDC; DCs from GetDC are released, not deleted
    using pointer = HDC;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer value) noexcept { DeleteDC(value); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;
using UniqueFileHandle = UniqueResource<FileHandleTraits>;
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;
using UniqueServiceHandle = UniqueResource<ServiceHandleTraits>;
using UniqueLocalMemory = UniqueResource<LocalMemoryTraits>;
using UniqueFindHandle = UniqueResource<FindHandleTraits>;
using UniqueIcon = UniqueResource<IconHandleTraits>;
using UniqueCryptoAlgorithm = UniqueResource<CryptoAlgorithmTraits>;
using UniqueCryptoHash = UniqueResource<CryptoHashTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueTaskMemory = UniqueResource<TaskMemoryTraits>;
using UniqueBrush = UniqueResource<GdiObjectTraits<HBRUSH>>;
using UniquePen = UniqueResource<GdiObjectTraits<HPEN>>;
using UniqueBitmap = UniqueResource<GdiObjectTraits<HBITMAP>>;
using UniqueRegion = UniqueResource<GdiObjectTraits<HRGN>>;
using UniqueFont = UniqueResource<GdiObjectTraits<HFONT>>;
using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;
using UniqueWindow = UniqueResource<WindowTraits>;

}  // namespace vantrel
