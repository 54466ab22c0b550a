// Draws an executable's icon as a 256-pixel PNG image in memory, through the shell's
// icons and the Windows Imaging Component.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <windows.h>

#include <wincodec.h>

namespace vantrel {

// The icon's content cropped, scaled so its longer side is 224 pixels and centred on a
// transparent 256 × 256 canvas: 262144 bytes of 32-bit BGRA, rows of 1024 bytes.
// Absent when the icon has no visible pixel or already fills a large canvas, and when
// an imaging call fails; the caller then keeps the icon as it is.
std::optional<std::vector<std::uint8_t>> normalize_icon(IWICImagingFactory* factory, IWICBitmapSource* bitmap,
                                                        std::uint32_t width, std::uint32_t height);

// The PNG file content of the executable's icon: the shell's jumbo icon, else the
// file's own 256-pixel icon, else the shell's large icon; normalised where
// `normalize_icon` gives a canvas, else at the icon's own size and pixel format.
// Absent when the executable has no icon or drawing fails. Initialises COM (the
// multithreaded apartment) on the calling thread for the duration of the call.
std::optional<std::vector<std::uint8_t>> render_icon_png(const std::filesystem::path& executable);

}  // namespace vantrel
