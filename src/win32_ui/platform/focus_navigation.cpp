// Scoring of directional focus candidates.
#include "win32_ui/platform/focus_navigation.h"

#include <algorithm>
#include <cmath>

namespace win32_ui::platform {

using ui::graphics::Rect;

namespace {

float centre_x(const Rect& rect) noexcept {
    return rect.x + rect.width * 0.5f;
}

float centre_y(const Rect& rect) noexcept {
    return rect.y + rect.height * 0.5f;
}

bool spans_overlap(float a_start, float a_length, float b_start, float b_length) noexcept {
    return b_start + b_length > a_start && a_start + a_length > b_start;
}

}  // namespace

FocusCandidate score_focus_candidate(const Rect& current, const Rect& candidate, FocusDirection direction) noexcept {
    const float dx = centre_x(candidate) - centre_x(current);
    const float dy = centre_y(candidate) - centre_y(current);
    FocusCandidate result;
    float gap = 0;
    float centre_distance = 0;
    switch (direction) {
    case FocusDirection::left:
        result.passes = dx < 0;
        result.overlaps = spans_overlap(current.y, current.height, candidate.y, candidate.height);
        gap = current.x - (candidate.x + candidate.width);
        centre_distance = -dx;
        result.secondary = std::abs(dy);
        break;
    case FocusDirection::right:
        result.passes = dx > 0;
        result.overlaps = spans_overlap(current.y, current.height, candidate.y, candidate.height);
        gap = candidate.x - (current.x + current.width);
        centre_distance = dx;
        result.secondary = std::abs(dy);
        break;
    case FocusDirection::up:
        result.passes = dy < 0;
        result.overlaps = spans_overlap(current.x, current.width, candidate.x, candidate.width);
        gap = current.y - (candidate.y + candidate.height);
        centre_distance = -dy;
        result.secondary = std::abs(dx);
        break;
    case FocusDirection::down:
        result.passes = dy > 0;
        result.overlaps = spans_overlap(current.x, current.width, candidate.x, candidate.width);
        gap = candidate.y - (current.y + current.height);
        centre_distance = dy;
        result.secondary = std::abs(dx);
        break;
    default: return {};
    }
    gap = std::max(gap, 0.0f);
    result.primary = gap == 0 ? centre_distance : gap;
    result.score = 13 * result.primary * result.primary + result.secondary * result.secondary;
    return result;
}

bool replaces_best_candidate(const FocusCandidate& later, const FocusCandidate& best) noexcept {
    if (later.overlaps != best.overlaps) {
        return later.overlaps;
    }
    if (later.score < best.score) {
        return true;
    }
    return later.score == best.score && later.primary < best.primary;
}

}  // namespace win32_ui::platform
