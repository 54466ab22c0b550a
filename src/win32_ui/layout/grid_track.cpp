// The grid track factories and the clamping of a length into a track's limits.
#include "win32_ui/layout/grid_track.h"

#include "win32_ui/graphics/geometry.h"

namespace win32_ui::layout {

using ui::graphics::non_negative;

GridTrack GridTrack::fixed(float size, float min, float max) noexcept {
    return {GridTrackKind::fixed, non_negative(size), non_negative(min), non_negative(max)};
}

GridTrack GridTrack::auto_sized(float min, float max) noexcept {
    return {GridTrackKind::auto_sized, 1, non_negative(min), non_negative(max)};
}

GridTrack GridTrack::star(float weight, float min, float max) noexcept {
    return {GridTrackKind::star, weight > 0 ? weight : 0, non_negative(min), non_negative(max)};
}

float GridTrack::clamp(float length) const noexcept {
    // The same rule as constraining a size, on one axis.
    return ui::graphics::SizeConstraints{min, 0, max, 0}.normalized().constrain({length, 0}).width;
}

}  // namespace win32_ui::layout
