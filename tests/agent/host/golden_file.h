// Reads the expected wire texts that the host suite compares byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::testing {

// The exact bytes of `name` in the "golden" folder beside the test executable; throws
// when the file is missing, so a lost golden text never passes as an empty one.
std::string read_golden_file(std::string_view name);

}  // namespace vantrel::testing
