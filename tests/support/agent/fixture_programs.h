// Where the tests find the small programs the test build makes beside the test executable.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::testing {

// `file_name` ("versioned_program.exe") in the test executable's folder.
std::wstring fixture_program(std::wstring_view file_name);

}  // namespace vantrel::testing
