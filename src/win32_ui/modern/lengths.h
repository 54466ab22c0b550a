// The one rule the lazy collections apply to every length and offset they are given.
#pragma once

#include <cmath>

namespace win32_ui::modern {

// A length of DIPs that must be usable as it is: a non-finite or negative value counts as 0.
inline float finite_length(float value) noexcept {
    return std::isfinite(value) && value > 0 ? value : 0.0f;
}

}  // namespace win32_ui::modern
