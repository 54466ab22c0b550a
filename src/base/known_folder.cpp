#include "base/known_folder.h"

#include <windows.h>

#include <shlobj.h>

#include "base/win32_error.h"

namespace vantrel {

std::wstring known_folder_path(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    const HRESULT result =
        SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, buffer);
    if (FAILED(result) || buffer[0] == L'\0') {
        throw_win32_error(static_cast<std::uint32_t>(result), "SHGetFolderPathW failed");
    }
    return buffer;
}

}  // namespace vantrel
