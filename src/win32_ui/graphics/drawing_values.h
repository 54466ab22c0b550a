// The plain values every canvas operation takes: colour, canvas rectangle, affine transform,
// path and text style, with the transform arithmetic and the colour mixing rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "win32_ui/graphics/geometry.h"

namespace win32_ui::ui::graphics {

// An opaque colour: translucency comes only from the canvas opacity and image opacity.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

// The Win32 COLORREF of the colour: red in the low byte (0x00BBGGRR).
constexpr std::uint32_t to_colorref(Color color) noexcept {
    return color.red | (std::uint32_t{color.green} << 8) | (std::uint32_t{color.blue} << 16);
}

constexpr Color color_from_colorref(std::uint32_t colorref) noexcept {
    return {static_cast<std::uint8_t>(colorref & 0xFF), static_cast<std::uint8_t>((colorref >> 8) & 0xFF),
            static_cast<std::uint8_t>((colorref >> 16) & 0xFF)};
}

// Each channel (a × weight_a + b × (255 − weight_a) + 127) / 255 in integers: the one rule by
// which the framework derives colours.
Color mix(Color a, std::uint8_t weight_a, Color b) noexcept;

// How far apart two colours stand for the eye: (L1 + 0.05) / (L2 + 0.05) of their relative
// luminances (sRGB), the lighter first; 1 for equal colours, 21 for black on white. Outlines
// that must be seen, such as a focus ring, want at least 3.
double contrast_ratio(Color a, Color b) noexcept;

// In canvas units (device pixels of the target). Empty when right <= left or bottom <= top.
struct CanvasRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    bool empty() const noexcept { return !(right > left) || !(bottom > top); }
    friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

// A 2×3 affine transform in the order of a Win32 XFORM and a Direct2D 3×2 matrix.
// (x, y) maps to (x·m11 + y·m21 + dx, x·m12 + y·m22 + dy).
struct Transform {
    float m11 = 1;
    float m12 = 0;
    float m21 = 0;
    float m22 = 1;
    float dx = 0;
    float dy = 0;

    static constexpr Transform identity() noexcept { return {}; }
    static constexpr Transform translation(float x, float y) noexcept { return {1, 0, 0, 1, x, y}; }
    static constexpr Transform scale(float x, float y) noexcept { return {x, 0, 0, y, 0, 0}; }
    // Clockwise on screen (y grows downwards) by `degrees` about `centre`.
    static Transform rotation(float degrees, Point centre) noexcept;

    Point apply(Point point) const noexcept;
    // Applies `first`, then `second`.
    static Transform multiply(const Transform& first, const Transform& second) noexcept;
    // Empty when the determinant is not finite or its magnitude is at most 2^-23, and when an
    // entry of the result would not be finite (a NaN or infinite translation).
    std::optional<Transform> invert() const noexcept;

    friend bool operator==(const Transform&, const Transform&) = default;
};

enum class PathSegmentKind : std::uint32_t {
    move_to = 0,
    line_to = 1,
    cubic_to = 2,
    close = 3,
};

// move_to and line_to use p1; cubic_to uses p1 and p2 as control points and p3 as its end.
struct PathSegment {
    PathSegmentKind kind = PathSegmentKind::move_to;
    Point p1;
    Point p2;
    Point p3;
};

// A sequence of figures, each starting at a move_to. Segments before the first move_to, or
// between a close and the next move_to, are ignored; a figure not closed stays open.
class Path {
public:
    Path& move_to(Point point);
    Path& line_to(Point point);
    Path& cubic_to(Point control1, Point control2, Point end);
    Path& close();

    std::span<const PathSegment> segments() const noexcept { return segments_; }
    bool empty() const noexcept { return segments_.empty(); }

private:
    std::vector<PathSegment> segments_;
};

enum class HorizontalAlignment : std::uint32_t {
    leading = 0,  // leading and trailing follow the text direction
    centre = 1,
    trailing = 2,
};

enum class VerticalAlignment : std::uint32_t {
    top = 0,
    centre = 1,
    bottom = 2,
};

enum class TextDirection : std::uint32_t {
    left_to_right = 0,
    right_to_left = 1,
};

struct TextDrawStyle {
    // 1-based index into the canvas's font list (a text style + 1); 0 or an index past the
    // end selects the back end's fallback font.
    std::uint32_t font = 0;
    Color color;
    HorizontalAlignment horizontal_alignment = HorizontalAlignment::leading;
    VerticalAlignment vertical_alignment = VerticalAlignment::top;
    bool single_line = true;  // false: words wrap within the rectangle
    bool end_ellipsis = false;
    TextDirection direction = TextDirection::left_to_right;
};

enum class CanvasBackend : std::uint32_t {
    direct2d = 0,
    gdi = 1,
};

// Clamped to 0..1; NaN counts as 0, so garbage never paints at full strength.
float clamp_opacity(float opacity) noexcept;

}  // namespace win32_ui::ui::graphics
