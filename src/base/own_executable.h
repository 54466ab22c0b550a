// Building command lines that start the running executable again (the service and its worker).
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Full path of the running executable; throws "GetModuleFileNameW failed".
std::wstring module_file_path();

// `text` as one argument that CommandLineToArgvW splits back unchanged. Always
// quoted, even without spaces, so an empty text survives as "".
std::wstring quote_argument(std::wstring_view text);

}  // namespace vantrel
