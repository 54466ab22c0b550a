// Asks the processor to start loading a cache line that will be read soon.
#pragma once

#include <cstddef>

#include <xmmintrin.h>

namespace vantrel {

inline constexpr std::size_t cache_line_bytes = 64;

// A hint only: it never faults and changes nothing the program can observe, so the
// address may even be one that is never read.
inline void prefetch_line(const void* address) noexcept {
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
}

}  // namespace vantrel
