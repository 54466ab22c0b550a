// The six fonts a window surface draws with, one per text style, for the tools that draw scenes.
#pragma once

#include <windows.h>

#include <array>

#include "base/unique_handle.h"

namespace vantrel::render_scene {

// "Segoe UI" at 96 DPI in text-style order: 22 pt semibold, 15 pt semibold, 11 pt, 9 pt,
// 11 pt semibold, 12 pt semibold. Throws std::runtime_error when one cannot be made.
class SurfaceFonts {
public:
    SurfaceFonts();

    // The canvas's font list; valid while this object lives.
    const std::array<HFONT, 6>& handles() const noexcept { return handles_; }

private:
    std::array<UniqueFont, 6> fonts_;
    std::array<HFONT, 6> handles_{};
};

}  // namespace vantrel::render_scene
