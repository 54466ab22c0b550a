// Arithmetic of the drawing values: colour mixing and contrast, transforms and path building.
#include "win32_ui/graphics/drawing_values.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace win32_ui::ui::graphics {
namespace {

std::uint8_t mix_channel(std::uint8_t a, std::uint8_t weight_a, std::uint8_t b) noexcept {
    const unsigned weight_b = 255u - weight_a;
    return static_cast<std::uint8_t>((a * unsigned{weight_a} + b * weight_b + 127u) / 255u);
}

double linear_channel(std::uint8_t value) noexcept {
    const double encoded = value / 255.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double relative_luminance(Color color) noexcept {
    return 0.2126 * linear_channel(color.red) + 0.7152 * linear_channel(color.green) +
           0.0722 * linear_channel(color.blue);
}

}  // namespace

Color mix(Color a, std::uint8_t weight_a, Color b) noexcept {
    return {mix_channel(a.red, weight_a, b.red), mix_channel(a.green, weight_a, b.green),
            mix_channel(a.blue, weight_a, b.blue)};
}

double contrast_ratio(Color a, Color b) noexcept {
    const double first = relative_luminance(a);
    const double second = relative_luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

Transform Transform::rotation(float degrees, Point centre) noexcept {
    const double radians = degrees * std::numbers::pi / 180.0;
    const auto cosine = static_cast<float>(std::cos(radians));
    const auto sine = static_cast<float>(std::sin(radians));
    const Transform turn{cosine, sine, -sine, cosine, 0, 0};
    return multiply(multiply(translation(-centre.x, -centre.y), turn), translation(centre.x, centre.y));
}

Point Transform::apply(Point point) const noexcept {
    return {point.x * m11 + point.y * m21 + dx, point.x * m12 + point.y * m22 + dy};
}

Transform Transform::multiply(const Transform& a, const Transform& b) noexcept {
    return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,      a.m21 * b.m11 + a.m22 * b.m21,
            a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

std::optional<Transform> Transform::invert() const noexcept {
    constexpr float epsilon = 1.1920929e-7f;  // 2^-23, the single-precision machine epsilon
    const float determinant = m11 * m22 - m12 * m21;
    if (!std::isfinite(determinant) || std::fabs(determinant) <= epsilon) {
        return std::nullopt;
    }
    const float i = 1.0f / determinant;
    const Transform inverse{m22 * i, -m12 * i, -m21 * i, m11 * i, (dy * m21 - dx * m22) * i, (dx * m12 - dy * m11) * i};
    // A NaN or infinite translation passes the determinant test but has no usable inverse.
    for (const float entry : {inverse.m11, inverse.m12, inverse.m21, inverse.m22, inverse.dx, inverse.dy}) {
        if (!std::isfinite(entry)) {
            return std::nullopt;
        }
    }
    return inverse;
}

Path& Path::move_to(Point point) {
    segments_.push_back({PathSegmentKind::move_to, point, {}, {}});
    return *this;
}

Path& Path::line_to(Point point) {
    segments_.push_back({PathSegmentKind::line_to, point, {}, {}});
    return *this;
}

Path& Path::cubic_to(Point control1, Point control2, Point end) {
    segments_.push_back({PathSegmentKind::cubic_to, control1, control2, end});
    return *this;
}

Path& Path::close() {
    segments_.push_back({PathSegmentKind::close, {}, {}, {}});
    return *this;
}

float clamp_opacity(float opacity) noexcept {
    if (!(opacity > 0)) {
        return 0;
    }
    return opacity < 1 ? opacity : 1;
}

}  // namespace win32_ui::ui::graphics
