// Scoring of directional focus candidates.
#include "win32_ui/platform/focus_navigation.h"

#include <cmath>

namespace win32_ui::modern {

using ui::graphics::Rect;

namespace {

// One rectangle's extent along one axis.
struct Span {
    float start;
    float length;

    float centre() const noexcept { return start + length * 0.5f; }
    float end() const noexcept { return start + length; }
};

Span horizontal(const Rect& rect) noexcept {
    return {rect.x, rect.width};
}

Span vertical(const Rect& rect) noexcept {
    return {rect.y, rect.height};
}

// The candidate scored along the axis of the direction (`forward` towards larger coordinates),
// `across` being the other axis.
FocusCandidate score_along(Span current, Span candidate, Span current_across, Span candidate_across,
                           bool forward) noexcept {
    const float distance = candidate.centre() - current.centre();
    FocusCandidate result;
    result.passes = forward ? distance > 0 : distance < 0;
    result.overlaps = candidate_across.end() > current_across.start && current_across.end() > candidate_across.start;
    const float gap = forward ? candidate.start - current.end() : current.start - candidate.end();
    result.gap = gap < 0 ? 0.0f : gap;  // NaN stays NaN
    result.offset = std::abs(candidate_across.centre() - current_across.centre());
    result.score = 13 * result.gap * result.gap + result.offset * result.offset;
    return result;
}

}  // namespace

FocusCandidate score_focus_candidate(const Rect& current, const Rect& candidate, FocusDirection direction) noexcept {
    switch (direction) {
    case FocusDirection::left:
    case FocusDirection::right:
        return score_along(horizontal(current), horizontal(candidate), vertical(current), vertical(candidate),
                           direction == FocusDirection::right);
    case FocusDirection::up:
    case FocusDirection::down:
        return score_along(vertical(current), vertical(candidate), horizontal(current), horizontal(candidate),
                           direction == FocusDirection::down);
    default: return {};
    }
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

}  // namespace win32_ui::modern
