#include "support/agent/fixture_programs.h"

#include "base/own_executable.h"

namespace vantrel::testing {

std::wstring fixture_program(std::wstring_view file_name) {
    const std::wstring own = module_file_path();
    return own.substr(0, own.find_last_of(L'\\') + 1) + std::wstring(file_name);
}

}  // namespace vantrel::testing
