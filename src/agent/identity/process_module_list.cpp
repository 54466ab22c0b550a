#include "agent/identity/process_module_list.h"

#include <algorithm>

#include "agent/identity/lexical_path.h"

namespace vantrel {
namespace {

constexpr std::uint32_t error_no_more_files = 18;

}  // namespace

ProcessModuleList module_list_failure(std::string_view code, std::string_view message,
                                      std::int64_t captured_utc_100ns) {
    ProcessModuleList list;
    list.captured_utc_100ns = captured_utc_100ns;
    list.error_code = code;
    list.error_message = message;
    return list;
}

ProcessModuleList module_list_error(std::uint32_t win32_error, std::int64_t captured_utc_100ns) {
    switch (win32_error) {
    case 87:    // ERROR_INVALID_PARAMETER
    case 1168:  // ERROR_NOT_FOUND
        return module_list_failure("processExited", "The process is no longer running.", captured_utc_100ns);
    case 5:  // ERROR_ACCESS_DENIED
        return module_list_failure("accessDenied", "Windows denied access to the process modules.", captured_utc_100ns);
    case 299:  // ERROR_PARTIAL_COPY
        return module_list_failure("snapshotUnavailable", "Windows could not read the complete module list.",
                                   captured_utc_100ns);
    default:
        return module_list_failure("snapshotUnavailable", "Windows error " + std::to_string(win32_error) + ".",
                                   captured_utc_100ns);
    }
}

ProcessModuleList read_module_list(const ModuleReader& read, std::int64_t captured_utc_100ns) {
    ProcessModuleList list;
    list.captured_utc_100ns = captured_utc_100ns;
    ProcessModuleEntry module;
    for (std::uint32_t error = read(true, module); error != error_no_more_files; error = read(false, module)) {
        if (error != 0) {
            return module_list_error(error, captured_utc_100ns);
        }
        if (list.modules.size() == max_process_modules) {
            return module_list_failure("snapshotTooLarge", "The process module list exceeds the safe limit.",
                                       captured_utc_100ns);
        }
        module.is_main_image = list.modules.empty();
        list.modules.push_back(std::move(module));
        module = {};
    }
    return list;
}

void sort_module_list(std::vector<ProcessModuleEntry>& modules) {
    std::stable_sort(modules.begin(), modules.end(), [](const ProcessModuleEntry& a, const ProcessModuleEntry& b) {
        if (a.is_main_image != b.is_main_image) {
            return a.is_main_image;
        }
        const std::wstring a_name = lower_ascii_letters(a.name);
        const std::wstring b_name = lower_ascii_letters(b.name);
        if (a_name != b_name) {
            return a_name < b_name;
        }
        return lower_ascii_letters(a.path) < lower_ascii_letters(b.path);
    });
}

}  // namespace vantrel
