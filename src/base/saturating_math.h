// Unsigned sums that stop at the largest value instead of wrapping: byte counters and
// sizes that overflow read as "very large", never as small.
#pragma once

#include <cstdint>
#include <limits>

namespace vantrel {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace vantrel
