// Reads the expected wire texts that the host suite compares byte for byte.
#include "agent/host/golden_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/own_executable.h"

namespace vantrel::testing {

std::string read_golden_file(std::string_view name) {
    const std::filesystem::path path =
        std::filesystem::path(module_file_path()).parent_path() / "golden" / std::string(name);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("Missing golden file " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

}  // namespace vantrel::testing
