// A file held open by another program that does not share its deletion.
#include "support/agent/held_file.h"

namespace vantrel::testing {

HeldWithoutDeleteSharing::HeldWithoutDeleteSharing(const std::filesystem::path& file)
    : handle_(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}

HeldWithoutSharing::HeldWithoutSharing(const std::filesystem::path& file)
    : handle_(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {}

}  // namespace vantrel::testing
