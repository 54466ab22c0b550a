// A process-wide atomic counter.
#include "win32_ui/modern/swallowed_exceptions.h"

#include <atomic>

namespace win32_ui::modern {
namespace {

std::atomic<std::uint64_t> swallowed{0};

}  // namespace

void count_swallowed_exception() noexcept {
    swallowed.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t swallowed_exception_count() noexcept {
    return swallowed.load(std::memory_order_relaxed);
}

}  // namespace win32_ui::modern
