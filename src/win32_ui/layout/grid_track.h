// One column or row of a grid panel: fixed, sized to its content, or a share of the rest.
#pragma once

#include <cstdint>
#include <limits>

namespace win32_ui::layout {

enum class GridTrackKind : std::uint32_t {
    fixed = 0,
    auto_sized = 1,
    star = 2,
};

// Lengths in DIPs; made through the factories, which apply the non-negative rule.
struct GridTrack {
    GridTrackKind kind = GridTrackKind::auto_sized;
    float value = 1;  // the size of a fixed track, the weight of a star track, 1 for auto
    float min = 0;
    float max = std::numeric_limits<float>::infinity();

    static GridTrack fixed(float size, float min = 0, float max = std::numeric_limits<float>::infinity()) noexcept;
    static GridTrack auto_sized(float min = 0, float max = std::numeric_limits<float>::infinity()) noexcept;
    // A NaN or negative weight becomes 0.
    static GridTrack star(float weight = 1, float min = 0, float max = std::numeric_limits<float>::infinity()) noexcept;

    // `length` held between the track's limits; where the maximum is below the minimum,
    // the minimum serves as both.
    float clamp(float length) const noexcept;
};

}  // namespace win32_ui::layout
