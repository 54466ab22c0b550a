// The arithmetic of directional focus moves: whether a candidate lies in the asked direction
// of the focused view, how far, and which of two candidates wins.
#pragma once

#include <cstdint>

#include "win32_ui/graphics/geometry.h"

namespace win32_ui::modern {

enum class FocusDirection : std::uint32_t {
    next = 0,
    previous = 1,
    left = 2,
    up = 3,
    right = 4,
    down = 5,
};

// How one candidate rectangle relates to the focused one in a direction (root DIPs).
struct FocusCandidate {
    bool passes = false;    // its centre lies strictly in the direction
    bool overlaps = false;  // the spans across the direction overlap (strictly)
    // The gap between the edges along the direction; 0 when they touch or overlap. (Taking the
    // centre distance for a zero gap would tie a touching neighbour with the view one row
    // further, and Up in a list would skip a row.)
    float gap = 0;
    float offset = 0;  // the centre offset across the direction
    float score = 0;   // 13 × gap² + offset²
};

// A direction that is not left, up, right or down never passes.
FocusCandidate score_focus_candidate(const ui::graphics::Rect& current, const ui::graphics::Rect& candidate,
                                     FocusDirection direction) noexcept;

// Whether a later candidate replaces the best one so far: an overlapping one beats one that
// does not; otherwise the lower score, then the smaller gap; equal ones keep the earlier. A
// NaN never replaces.
bool replaces_best_candidate(const FocusCandidate& later, const FocusCandidate& best) noexcept;

}  // namespace win32_ui::modern
