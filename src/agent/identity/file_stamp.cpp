#include "agent/identity/file_stamp.h"

#include <string>

#include <windows.h>

#include "base/unique_handle.h"

namespace vantrel {

FileStamp read_file_stamp(std::wstring_view path) {
    // Opening a handle (without FILE_FLAG_OPEN_REPARSE_POINT) follows links, where
    // GetFileAttributesExW would describe the link itself.
    const UniqueFileHandle file(CreateFileW(std::wstring(path).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) {
        return {};
    }
    FileStamp stamp;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        stamp.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    }
    stamp.last_write_time =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
                                  information.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

}  // namespace vantrel
