// Geometry values of the UI framework: points, sizes, rectangles, edge thicknesses and
// size constraints, all in device-independent pixels (DIPs, 96 per inch).
#pragma once

#include <cmath>

namespace win32_ui::ui::graphics {

// The rule for every size, gap or layout parameter read: a finite negative value counts as
// 0, while infinities and NaN pass unchanged, so +infinity keeps meaning "unbounded".
inline float non_negative(float value) noexcept {
    return std::isfinite(value) && value < 0 ? 0.0f : value;
}

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// x, y is the top-left corner. Arranged rectangles are in the coordinates of the root of
// their tree, not of their parent.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The four edges of a margin or padding.
struct Thickness {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    float horizontal() const noexcept { return non_negative(left) + non_negative(right); }
    float vertical() const noexcept { return non_negative(top) + non_negative(bottom); }
    friend bool operator==(const Thickness&, const Thickness&) = default;
};

// The rectangle shrunk by the thickness; a size never goes below 0.
Rect deflate(const Rect& rect, const Thickness& thickness) noexcept;

// What a parent allows a child during measure; a maximum may be +infinity (unbounded).
// The operations take the limits as they stand, normalised or not.
struct SizeConstraints {
    float min_width = 0;
    float min_height = 0;
    float max_width = 0;
    float max_height = 0;

    static SizeConstraints loose(Size size) noexcept;  // {0, 0, width, height}
    static SizeConstraints tight(Size size) noexcept;  // {width, height, width, height}

    // Minimums made non-negative; each maximum made non-negative and raised to at least its
    // minimum (a NaN maximum becomes the minimum).
    SizeConstraints normalized() const noexcept;
    // Each dimension made non-negative, then the maximum when above it, else at least the
    // minimum (NaN becomes the minimum). Where the limits conflict the result depends on the
    // size: above the maximum it is the maximum, otherwise at least the minimum.
    Size constrain(Size size) const noexcept;
    // The space left inside the thickness: minimums and finite maximums reduced, not below
    // 0; an infinite or NaN maximum becomes +infinity.
    SizeConstraints deflate(const Thickness& thickness) const noexcept;

    // Exact comparison: NaN never equals anything, so constraints holding one never match.
    friend bool operator==(const SizeConstraints&, const SizeConstraints&) = default;
};

}  // namespace win32_ui::ui::graphics
