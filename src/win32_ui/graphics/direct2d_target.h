// The thread's Direct2D render target, bound to the DC of each frame in turn, and the bitmaps
// uploaded for it from images.
#pragma once

#include <d2d1.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

#include "win32_ui/graphics/image.h"
#include "win32_ui/graphics/lru_cache.h"

namespace win32_ui::ui::graphics {

// One DC render target per thread, made by the thread's first Direct2D frame and kept until a
// call answers D2DERR_RECREATE_TARGET or the thread's graphics state is released. At most one
// frame uses it at a time. Owned by the thread's graphics state; touched by its thread only.
class Direct2dTarget {
public:
    static constexpr std::size_t max_bitmaps = 128;
    static constexpr std::uint64_t max_bitmap_bytes = 0x4000000;  // 64 MiB

    // Throws std::system_error when the thread's slot cannot be made.
    static Direct2dTarget& for_this_thread();

    Direct2dTarget() = default;
    Direct2dTarget(const Direct2dTarget&) = delete;
    Direct2dTarget& operator=(const Direct2dTarget&) = delete;

    bool in_use() const noexcept { return in_use_; }

    // Makes the target when the thread has none, binds it to the DC within the rectangle and
    // marks it in use. A failure leaves it free, and D2DERR_RECREATE_TARGET drops it.
    HRESULT bind(HDC dc, const RECT& rect, Microsoft::WRL::ComPtr<ID2D1DCRenderTarget>& out);
    // The frame is over; `recreate` drops the target with every bitmap made for it.
    void unbind(bool recreate) noexcept;

    // The bitmap of the image's pixels for the current target: uploaded on first use and
    // found again by the pixels' address, size and stride. Needs a bound target.
    HRESULT bitmap_of(const Image& image, Microsoft::WRL::ComPtr<ID2D1Bitmap>& out);

    std::uint64_t generation() const noexcept { return generation_; }
    CacheStatistics bitmap_statistics() const noexcept { return bitmaps_.statistics(); }

private:
    struct BitmapEntry {
        const std::uint8_t* pixels;  // the key, kept valid by pixel_owner
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t stride;
        std::uint64_t generation;                 // of the target it was made for
        std::shared_ptr<const void> pixel_owner;  // a share of the image's pixels
        Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
    };

    void drop() noexcept;

    Microsoft::WRL::ComPtr<ID2D1DCRenderTarget> target_;
    bool in_use_ = false;           // bound to a frame's DC
    std::uint64_t generation_ = 0;  // targets made so far on this thread
    LruCache<BitmapEntry> bitmaps_{max_bitmaps, max_bitmap_bytes};
};

}  // namespace win32_ui::ui::graphics
