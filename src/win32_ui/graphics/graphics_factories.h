// The process's Direct2D and DirectWrite factories, shared by every thread.
#pragma once

#include <d2d1.h>
#include <dwrite.h>

namespace win32_ui::ui::graphics {

// Made on first use, once for the process, and never released; null for the rest of the
// process when the first attempt failed. The Direct2D factory is of the multi-threaded kind.
ID2D1Factory* direct2d_factory() noexcept;
IDWriteFactory* directwrite_factory() noexcept;

}  // namespace win32_ui::ui::graphics
