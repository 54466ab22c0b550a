// Asks the processor to start loading memory that will be read soon.
#pragma once

#include <cstddef>
#include <cstdint>

#include <xmmintrin.h>

namespace vantrel {

inline constexpr std::size_t cache_line_bytes = 64;

// Hints only: they never fault and change nothing the program can observe, so the
// address may even be one that is never read.
inline void prefetch_line(const void* address) noexcept {
#if defined(__GNUC__)
    // GCC deletes a prefetch builtin that is all a conditional branch does; an asm
    // statement is always kept.
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#endif
}

// Every cache line the object touches: table entries are not aligned to lines, and a
// lookup that finds only the first of them loaded still waits for the next.
template <typename T>
void prefetch_object(const T& object) noexcept {
    const auto first = reinterpret_cast<std::uintptr_t>(&object) & ~(cache_line_bytes - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(&object) + sizeof(T) - 1;
    for (std::uintptr_t line = first; line <= last; line += cache_line_bytes) {
        prefetch_line(reinterpret_cast<const void*>(line));
    }
}

}  // namespace vantrel
