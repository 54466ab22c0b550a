// The per-thread cache of GDI back buffers: eight memory DCs with their bitmaps, reused by
// the frames of a window (or of a device context without one) and grown, never shrunk.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/unique_handle.h"
#include "win32_ui/graphics/gdi_arithmetic.h"

namespace win32_ui::ui::graphics {

inline constexpr std::size_t back_buffer_cache_size = 8;  // so at most 8 GDI frames open per thread

enum class BackBufferKeyKind : std::uint32_t {
    none,            // an empty entry
    window,          // keyed by the window of the target DC
    device_context,  // keyed by a target DC without a window (a memory or printer DC)
};

// What tests may see of one entry of the calling thread's cache.
struct BackBufferEntryInfo {
    BackBufferKeyKind key_kind = BackBufferKeyKind::none;
    PixelSize size;  // of the bitmap; 0 × 0 without one
    bool in_use = false;
};

// The calling thread's entries in cache order (empty entries included). Throws
// std::system_error when the thread's cache cannot be made.
std::array<BackBufferEntryInfo, back_buffer_cache_size> back_buffer_entries();

// What a back buffer must match to serve a target: its key and device capabilities.
struct BackBufferKey {
    void* handle = nullptr;  // the HWND or, without a window, the HDC
    bool is_window = false;
    int technology = 0;
    int planes = 0;
    int bits_per_pixel = 0;
    friend bool operator==(const BackBufferKey&, const BackBufferKey&) = default;
};

// One memory DC with the bitmap selected into it. Belongs to its thread's cache.
class BackBuffer {
public:
    BackBuffer() = default;
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;
    ~BackBuffer() { free(); }

    HDC dc() const noexcept { return dc_.get(); }

private:
    friend class BackBufferCache;

    // Puts the DC's own bitmap back before the back buffer is deleted, then empties the entry.
    void free() noexcept;
    bool fits(PixelSize size) const noexcept;
    BackBufferEntryInfo info() const noexcept;

    BackBufferKey key_;
    vantrel::UniqueMemoryDc dc_;
    vantrel::UniqueBitmap bitmap_;
    HGDIOBJ default_bitmap_ = nullptr;  // displaced by the first bitmap selected into the new DC
    PixelSize size_;                    // of bitmap_
    bool in_use_ = false;
    std::uint64_t last_use_ = 0;  // the cache's use counter when last taken or given back
};

// The thread's eight back buffers: created on the thread's first GDI frame and destroyed, with
// every GDI object, with the thread's graphics state (thread_graphics.h); never touched by
// another thread.
class BackBufferCache {
public:
    // Throws std::system_error when the thread's slot cannot be made.
    static BackBufferCache& for_this_thread();

    bool any_in_use() const noexcept;

    // A back buffer for the target of at least `size`, marked in use; null when all eight are
    // in use or a DC or bitmap cannot be made.
    BackBuffer* take(HDC target, PixelSize size);
    void give_back(BackBuffer& buffer) noexcept;

    std::array<BackBufferEntryInfo, back_buffer_cache_size> entries() const noexcept;

private:
    BackBuffer* choose(const BackBufferKey& key) noexcept;
    static bool prepare(BackBuffer& buffer, HDC target, const BackBufferKey& key);
    static bool grow(BackBuffer& buffer, HDC target, PixelSize size);

    std::array<BackBuffer, back_buffer_cache_size> buffers_;
    std::uint64_t use_counter_ = 0;  // +1 whenever a buffer is taken or given back
};

}  // namespace win32_ui::ui::graphics
