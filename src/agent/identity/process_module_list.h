// The modules loaded by one process as the agent reports them, and the parts of
// reading them that need no system call: the walk, its limit, error texts and order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One loaded module (the executable or a DLL).
struct ProcessModuleEntry {
    std::wstring name;  // the module name Toolhelp reports
    std::wstring path;  // full path of the module file
    std::uint64_t base_address = 0;
    std::uint32_t image_size = 0;  // bytes of the mapped image
    bool is_main_image = false;    // the process's executable: the first module listed, only it

    friend bool operator==(const ProcessModuleEntry&, const ProcessModuleEntry&) = default;
};

// The result of one module capture: the modules, or an error code and English
// message that clients show as they are. An error never carries modules.
struct ProcessModuleList {
    std::int64_t captured_utc_100ns = 0;  // when the list was taken or the error decided, 100 ns since 1601
    std::vector<ProcessModuleEntry> modules;
    std::string error_code;  // empty on success
    std::string error_message;
};

// More modules than this are refused rather than sent.
inline constexpr std::size_t max_process_modules = 4096;

// A failed capture with a fixed code and message.
ProcessModuleList module_list_failure(std::string_view code, std::string_view message, std::int64_t captured_utc_100ns);

// A failed capture for a Win32 error: 87 and 1168 mean the process is gone, 5 is
// access denied, 299 an incomplete list; any other code is named in the message.
ProcessModuleList module_list_error(std::uint32_t win32_error, std::int64_t captured_utc_100ns);

// Reads the first module (first == true) or the next one into `module`; returns 0,
// ERROR_NO_MORE_FILES at the end of the list, or another Win32 error.
using ModuleReader = std::function<std::uint32_t(bool first, ProcessModuleEntry& module)>;

// Walks a module list to its end: the modules in the order read with the first one
// marked as the main image, or the failure that stopped the walk.
ProcessModuleList read_module_list(const ModuleReader& read, std::int64_t captured_utc_100ns);

// The order clients show: the main image first, then by name, then by path, both
// compared ignoring the case of ASCII letters. Stable.
void sort_module_list(std::vector<ProcessModuleEntry>& modules);

}  // namespace vantrel
