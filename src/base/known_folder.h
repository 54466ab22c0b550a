// Locating the shell's well-known folders (ProgramData, the user's local application data).
#pragma once

#include <string>

namespace vantrel {

// The folder named by a CSIDL value (CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA), not
// verified to exist. Throws "SHGetFolderPathW failed" with the HRESULT as its code.
std::wstring known_folder_path(int csidl);

}  // namespace vantrel
