// Writes what a DIB surface holds to an opaque PNG file through WIC.
#pragma once

#include <windows.h>

#include <string>

#include "support/graphics/dib_surface.h"

namespace vantrel::render_scene {

// 24-bit BGR, so the file has no alpha channel. Needs COM on the calling thread.
HRESULT write_opaque_png(const std::wstring& path, const testing::DibSurface& surface);

}  // namespace vantrel::render_scene
