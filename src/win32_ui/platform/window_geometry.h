// The sizes of a top-level window host: a client size in DIPs as pixels at the window's DPI,
// and the rectangle that fits the window into a monitor's work area with a margin.
#pragma once

#include <cstdint>

#include "win32_ui/graphics/gdi_arithmetic.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/platform/dpi_scale.h"

namespace win32_ui::platform {

// Each component that is not finite or below 0 becomes 0.
ui::graphics::Size sanitized_size(ui::graphics::Size size) noexcept;
// Not finite or below 0: 0.
float sanitized_margin(float margin) noexcept;

// A length in DIPs as whole pixels that cover it (rounded up).
std::int32_t covering_pixels(float dips, const DpiScale& scale) noexcept;

// The client pixels of a client size, rounded up on each axis; the caller adds the frame.
ui::graphics::PixelSize client_pixels(ui::graphics::Size client, const DpiScale& scale) noexcept;

// A window of the outer size, made smaller (never larger) where the work area less the margin
// on each side is smaller, at least 1 × 1; centred on the work area, or left where the
// `current` window rectangle starts.
ui::graphics::PixelRect fit_to_work_area(ui::graphics::PixelSize outer, const ui::graphics::PixelRect& work_area,
                                         std::int32_t margin, bool centre,
                                         const ui::graphics::PixelRect& current) noexcept;

}  // namespace win32_ui::platform
