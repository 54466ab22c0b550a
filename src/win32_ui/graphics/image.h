// The framework's bitmap value: an immutable, shared block of premultiplied 32-bit BGRA
// pixels, made from raw pixels, decoded from a file or scaled, through WIC.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace win32_ui::ui::graphics {

// Copying shares the pixels; nothing changes the pixels of an existing image, so any thread
// may read them. The operations answer an HRESULT and leave `out` empty on failure.
class Image {
public:
    // Rows top to bottom, each pixel blue, green, red, alpha with colour premultiplied.
    struct Data {
        std::uint32_t width = 0;           // pixels
        std::uint32_t height = 0;          // pixels
        std::uint32_t stride = 0;          // bytes per row, at least width × 4
        std::vector<std::uint8_t> pixels;  // height × stride bytes
    };

    // Copies the first height × stride bytes. E_INVALIDARG for a zero size, a width above
    // 0x3FFFFFFF, a stride below width × 4, or too few bytes.
    static HRESULT from_pixels(std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                               std::span<const std::uint8_t> pixels, Image& out);
    // Frame 0 of the file, converted to premultiplied BGRA. Needs COM initialised on the
    // calling thread; does not initialise it.
    static HRESULT load_file(const std::wstring& path, Image& out);
    // An icon's pixels; E_INVALIDARG for a null icon or a side outside 1 to 256. Needs COM
    // initialised on the calling thread.
    static HRESULT from_icon(HICON icon, Image& out);
    // A copy scaled with WIC's Fant interpolation; the same size shares the source's pixels.
    // Needs COM initialised on the calling thread. `out` may be `source` itself.
    static HRESULT scaled(const Image& source, std::uint32_t width, std::uint32_t height, Image& out);

    bool valid() const noexcept { return data_ && !data_->pixels.empty(); }
    std::uint32_t width() const noexcept { return data_ ? data_->width : 0; }
    std::uint32_t height() const noexcept { return data_ ? data_->height : 0; }
    std::uint32_t stride() const noexcept { return data_ ? data_->stride : 0; }
    // Their start address identifies the pixel block (shared by copies).
    std::span<const std::uint8_t> pixels() const noexcept {
        return data_ ? std::span<const std::uint8_t>(data_->pixels) : std::span<const std::uint8_t>();
    }
    // A share of the pixel block: while it is held, the pixels and their address stay.
    std::shared_ptr<const void> pixel_owner() const noexcept { return data_; }

private:
    std::shared_ptr<const Data> data_;
};

}  // namespace win32_ui::ui::graphics
