// The grid panel: the content needs of each track from its children's desired sizes, and the
// final track sizes for the room available (overflow taken from star, then auto, then fixed
// tracks; spare room given to the star tracks by weight).
#include "win32_ui/modern/grid_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace win32_ui::modern {

using layout::GridTrack;
using layout::GridTrackKind;
using ui::graphics::non_negative;
using ui::graphics::Rect;
using ui::graphics::Size;
using ui::graphics::SizeConstraints;

namespace {

constexpr float unbounded = std::numeric_limits<float>::infinity();
constexpr float settled = 0.001f;  // DIPs below which a share, cut or gain counts as done

std::vector<GridTrack> or_single_star(std::vector<GridTrack> tracks) {
    if (tracks.empty()) {
        tracks.push_back(GridTrack::star(1, 0, unbounded));
    }
    return tracks;
}

float track_min(const GridTrack& track) noexcept {
    return non_negative(track.min);
}

float track_max(const GridTrack& track) noexcept {
    return std::max(non_negative(track.max), track_min(track));
}

bool span_fits(std::size_t first, std::size_t span, std::size_t count) noexcept {
    return first < count && count - first >= span;
}

// The extent of `span` tracks from `first`, with the (non-negative) gaps between them.
float span_extent(const std::vector<float>& sizes, std::size_t first, std::size_t span, float gap) {
    float extent = span >= 2 ? gap * static_cast<float>(span - 1) : 0.0f;
    for (std::size_t track = first; track < first + span; ++track) {
        extent += sizes[track];
    }
    return extent;
}

// The starting sizes of a measure: fixed tracks at their size, the others at their minimum.
std::vector<float> initial_sizes(const std::vector<GridTrack>& tracks) {
    std::vector<float> sizes;
    sizes.reserve(tracks.size());
    for (const GridTrack& track : tracks) {
        sizes.push_back(track.kind == GridTrackKind::fixed ? track.clamp(track.value) : track_min(track));
    }
    return sizes;
}

// The tracks of one kind from `first` up to `end` that are below their maximum.
std::vector<std::size_t> growable_tracks(const std::vector<float>& sizes, const std::vector<GridTrack>& tracks,
                                         GridTrackKind kind, std::size_t first, std::size_t end) {
    std::vector<std::size_t> candidates;
    for (std::size_t track = first; track < end; ++track) {
        if (tracks[track].kind == kind && sizes[track] < track_max(tracks[track])) {
            candidates.push_back(track);
        }
    }
    return candidates;
}

// Hands `room` to the candidates in rounds, evenly or by their weights, each share clamped
// into its track, until the room is used, no candidate can grow or a round gains nothing;
// answers the room left.
float grow_tracks(std::vector<float>& sizes, const std::vector<GridTrack>& tracks, std::vector<std::size_t> candidates,
                  float room, bool by_weight) {
    while (room > settled && !candidates.empty()) {
        float total_weight = 0;
        for (const std::size_t track : candidates) {
            total_weight += std::max(tracks[track].value, 0.0f);
        }
        const bool weighted = by_weight && total_weight > 0;
        float gained = 0;
        for (const std::size_t track : candidates) {
            const float share = weighted ? std::max(tracks[track].value, 0.0f) * room / total_weight
                                         : room / static_cast<float>(candidates.size());
            const float before = sizes[track];
            sizes[track] = tracks[track].clamp(before + share);
            gained += sizes[track] - before;
        }
        if (gained <= settled) {
            break;
        }
        std::erase_if(candidates,
                      [&](std::size_t track) { return sizes[track] >= track_max(tracks[track]) - settled; });
        room -= gained;
    }
    return room;
}

// Spreads a child's desired extent over the auto tracks of its span, then over its star
// tracks; fixed tracks never grow.
void grow_span(std::vector<float>& sizes, const std::vector<GridTrack>& tracks, std::size_t first, std::size_t span,
               float desired, float gap) {
    if (span == 0 || !span_fits(first, span, tracks.size())) {
        return;
    }
    float need = desired - span_extent(sizes, first, span, gap);
    if (!(need > 0)) {
        return;
    }
    for (const GridTrackKind kind : {GridTrackKind::auto_sized, GridTrackKind::star}) {
        need = grow_tracks(sizes, tracks, growable_tracks(sizes, tracks, kind, first, first + span), need, false);
    }
}

// Takes up to `overflow` from the tracks of one kind, evenly, never below their minimum;
// answers what is left to take.
float shrink_kind(std::vector<float>& sizes, const std::vector<GridTrack>& tracks, GridTrackKind kind, float overflow) {
    std::vector<std::size_t> candidates;
    for (std::size_t track = 0; track < tracks.size(); ++track) {
        if (tracks[track].kind == kind && sizes[track] > track_min(tracks[track])) {
            candidates.push_back(track);
        }
    }
    while (overflow > settled && !candidates.empty()) {
        const float share = overflow / static_cast<float>(candidates.size());
        float taken = 0;
        for (const std::size_t track : candidates) {
            const float cut = std::min(sizes[track] - track_min(tracks[track]), share);
            sizes[track] -= cut;
            taken += cut;
        }
        if (taken <= settled) {
            break;
        }
        overflow -= taken;
        std::erase_if(candidates,
                      [&](std::size_t track) { return sizes[track] <= track_min(tracks[track]) + settled; });
    }
    return overflow;
}

// The final sizes of the tracks for `available` DIPs (unbounded or NaN: the content needs as
// they are), from the content needs found by the measure.
std::vector<float> solve_tracks(const std::vector<GridTrack>& tracks, const std::vector<float>& needs, float available,
                                float gap) {
    const bool bounded = std::isfinite(available);
    std::vector<float> sizes;
    sizes.reserve(tracks.size());
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const GridTrack& track = tracks[index];
        const float need = index < needs.size() ? needs[index] : 0.0f;
        float start = need;
        if (track.kind == GridTrackKind::fixed) {
            start = track.value;
        } else if (track.kind == GridTrackKind::star && bounded) {
            start = track_min(track);
        }
        sizes.push_back(track.clamp(start));
    }
    if (!bounded) {
        return sizes;
    }
    const float gaps = tracks.size() >= 2 ? gap * static_cast<float>(tracks.size() - 1) : 0.0f;
    const float room = std::max(available - gaps, 0.0f);
    float sum = 0;
    for (const float size : sizes) {
        sum += size;
    }
    if (room < sum) {
        float overflow = sum - room;
        for (const GridTrackKind kind : {GridTrackKind::star, GridTrackKind::auto_sized, GridTrackKind::fixed}) {
            overflow = shrink_kind(sizes, tracks, kind, overflow);
        }
    } else {
        // Spare room goes to the star tracks by weight; auto and fixed tracks keep their size.
        grow_tracks(sizes, tracks, growable_tracks(sizes, tracks, GridTrackKind::star, 0, tracks.size()), room - sum,
                    true);
    }
    return sizes;
}

float total_extent(const std::vector<float>& sizes, float gap) {
    return sizes.empty() ? 0.0f : span_extent(sizes, 0, sizes.size(), gap);
}

// Where each track starts, from `origin`.
std::vector<float> track_positions(const std::vector<float>& sizes, float origin, float gap) {
    std::vector<float> positions;
    positions.reserve(sizes.size());
    for (const float size : sizes) {
        positions.push_back(origin);
        origin += size + gap;
    }
    return positions;
}

}  // namespace

GridPanel::GridPanel(std::vector<GridTrack> columns, std::vector<GridTrack> rows, float column_gap, float row_gap,
                     const ui::graphics::Thickness& padding)
    : columns_(or_single_star(std::move(columns))),
      rows_(or_single_star(std::move(rows))),
      column_gap_(non_negative(column_gap)),
      row_gap_(non_negative(row_gap)) {
    set_padding(padding);
}

View* GridPanel::add_child(std::unique_ptr<View> child, GridCell cell) {
    if (!child) {
        throw std::invalid_argument("modern View child must not be null");
    }
    cell.column_span = std::max<std::size_t>(cell.column_span, 1);
    cell.row_span = std::max<std::size_t>(cell.row_span, 1);
    cells_.push_back(cell);
    try {
        return attach_child(child);
    } catch (...) {
        cells_.pop_back();
        throw;
    }
}

void GridPanel::set_columns(std::vector<GridTrack> columns) {
    columns_ = or_single_star(std::move(columns));
    invalidate_layout();
}

void GridPanel::set_rows(std::vector<GridTrack> rows) {
    rows_ = or_single_star(std::move(rows));
    invalidate_layout();
}

void GridPanel::on_children_cleared() {
    cells_.clear();
}

std::size_t GridPanel::grid_child_count() const noexcept {
    return std::min(cells_.size(), children().size());
}

Size GridPanel::measure_override(const SizeConstraints& constraints, const layout::LayoutContext& context) {
    column_sizes_ = initial_sizes(columns_);
    row_sizes_ = initial_sizes(rows_);

    for (std::size_t index = 0; index < grid_child_count(); ++index) {
        const GridCell& cell = cells_[index];
        const Size desired = children()[index]->measure({0, 0, unbounded, unbounded}, context);
        grow_span(column_sizes_, columns_, cell.column, cell.column_span, desired.width, column_gap_);
    }
    const std::vector<float> columns = solve_tracks(columns_, column_sizes_, constraints.max_width, column_gap_);

    for (std::size_t index = 0; index < grid_child_count(); ++index) {
        const GridCell& cell = cells_[index];
        const float width = span_fits(cell.column, cell.column_span, columns.size())
                                ? span_extent(columns, cell.column, cell.column_span, column_gap_)
                                : 0.0f;
        const Size desired = children()[index]->measure({0, 0, width, unbounded}, context);
        grow_span(row_sizes_, rows_, cell.row, cell.row_span, desired.height, row_gap_);
    }
    const std::vector<float> rows = solve_tracks(rows_, row_sizes_, constraints.max_height, row_gap_);

    return {total_extent(columns, column_gap_), total_extent(rows, row_gap_)};
}

void GridPanel::arrange_override(const Rect& content, const layout::LayoutContext& context) {
    const std::vector<float> columns = solve_tracks(columns_, column_sizes_, content.width, column_gap_);
    const std::vector<float> rows = solve_tracks(rows_, row_sizes_, content.height, row_gap_);
    const std::vector<float> column_x = track_positions(columns, content.x, column_gap_);
    const std::vector<float> row_y = track_positions(rows, content.y, row_gap_);

    for (std::size_t index = 0; index < grid_child_count(); ++index) {
        const GridCell& cell = cells_[index];
        Rect slot{content.x, content.y, 0, 0};
        if (span_fits(cell.column, cell.column_span, columns.size()) &&
            span_fits(cell.row, cell.row_span, rows.size())) {
            slot = {column_x[cell.column], row_y[cell.row],
                    span_extent(columns, cell.column, cell.column_span, column_gap_),
                    span_extent(rows, cell.row, cell.row_span, row_gap_)};
        }
        children()[index]->arrange(slot, context);
    }
}

}  // namespace win32_ui::modern
