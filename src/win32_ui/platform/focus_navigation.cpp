// Scoring of directional focus candidates.
#include "win32_ui/platform/focus_navigation.h"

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
    switch (direction) {
    case FocusDirection::left:
        result.passes = dx < 0;
        result.overlaps = spans_overlap(current.y, current.height, candidate.y, candidate.height);
        gap = current.x - (candidate.x + candidate.width);
        result.offset = std::abs(dy);
        break;
    case FocusDirection::right:
        result.passes = dx > 0;
        result.overlaps = spans_overlap(current.y, current.height, candidate.y, candidate.height);
        gap = candidate.x - (current.x + current.width);
        result.offset = std::abs(dy);
        break;
    case FocusDirection::up:
        result.passes = dy < 0;
        result.overlaps = spans_overlap(current.x, current.width, candidate.x, candidate.width);
        gap = current.y - (candidate.y + candidate.height);
        result.offset = std::abs(dx);
        break;
    case FocusDirection::down:
        result.passes = dy > 0;
        result.overlaps = spans_overlap(current.x, current.width, candidate.x, candidate.width);
        gap = candidate.y - (current.y + current.height);
        result.offset = std::abs(dx);
        break;
    default: return {};
    }
    result.gap = gap < 0 ? 0.0f : gap;  // NaN stays NaN
    result.score = 13 * result.gap * result.gap + result.offset * result.offset;
    return result;
}

bool replaces_best_candidate(const FocusCandidate& later, const FocusCandidate& best) noexcept {
    if (later.overlaps != best.overlaps) {
        return later.overlaps;
    }
    if (later.score < best.score) {
        return true;
    }
    return later.score == best.score && later.gap < best.gap;
}

}  // namespace win32_ui::platform
