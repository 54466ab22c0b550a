// Copies what the screen shows of a window's client area into a DIB surface, for tests and
// tools that look at real windows.
#pragma once

#include <windows.h>

#include <memory>

#include "support/graphics/dib_surface.h"

namespace vantrel::testing {

// From the screen DC (PrintWindow answers black under Wine): the window must be visible and
// uncovered. Throws std::runtime_error when the client area cannot be read.
std::unique_ptr<DibSurface> capture_client_area(HWND window);
// From the window's own DC: what the window has drawn, before the system shows it on the
// screen (Wine sends a window's pixels to the X server a while later). Throws
// std::runtime_error when the client area cannot be read.
std::unique_ptr<DibSurface> copy_client_area(HWND window);

}  // namespace vantrel::testing
