// How much memory a process has committed for itself.
#include "support/process_memory.h"

#include <cstddef>

namespace vantrel::testing {

std::uint64_t committed_private_bytes(HANDLE process) {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (auto* address = static_cast<const std::byte*>(nullptr);
         VirtualQueryEx(process, address, &region, sizeof(region)) == sizeof(region);
         address = static_cast<const std::byte*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += region.RegionSize;
        }
    }
    return total;
}

}  // namespace vantrel::testing
