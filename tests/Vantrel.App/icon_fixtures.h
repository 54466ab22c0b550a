// Images, icon files and icon handles for the icon and cell tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>

#include "base/unique_handle.h"
#include "win32_ui/graphics/drawing_values.h"
#include "win32_ui/graphics/image.h"

namespace vantrel::ui::testing {

// A square opaque image of one colour.
win32_ui::ui::graphics::Image solid_image(std::uint32_t side, win32_ui::ui::graphics::Color color);

// Writes a square opaque PNG of one colour; needs COM on the calling thread.
void write_png(const std::filesystem::path& file, int side, win32_ui::ui::graphics::Color color);

// A 32 x 32 icon whose left half is opaque red and whose right half is transparent.
UniqueIcon half_transparent_icon();

}  // namespace vantrel::ui::testing
