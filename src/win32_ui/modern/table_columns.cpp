// Column records and the sharing of a table's width among its columns.
#include "win32_ui/modern/table_columns.h"

#include <algorithm>
#include <cmath>

#include "win32_ui/modern/lengths.h"

namespace win32_ui::modern {

namespace {

constexpr float width_tolerance = 0.01f;  // DIPs of spare width or growth too small to share

bool shares_spare_width(const TableColumn& column) noexcept {
    return column.width.kind == ColumnWidthKind::weighted && std::isfinite(column.width.value) &&
           column.width.value > 0;
}

}  // namespace

ColumnWidth ColumnWidth::fixed(float width) noexcept {
    return {ColumnWidthKind::fixed, std::isfinite(width) ? std::max(width, 0.0f) : 0.0f};
}

float TableGeometry::shift() const noexcept {
    if (flow_direction == layout::FlowDirection::right_to_left) {
        return std::max(content_width - viewport_width, 0.0f) - horizontal_offset;
    }
    return horizontal_offset;
}

float TableGeometry::offset_showing(std::size_t column) const noexcept {
    if (column >= columns.size()) {
        return horizontal_offset;
    }
    // In view means shift <= x and x + width <= shift + viewport, whichever the flow.
    const ColumnGeometry& shown = columns[column];
    const float starts_view = shown.x;                               // the view begins with its left edge
    const float ends_view = shown.x + shown.width - viewport_width;  // the view ends with its right edge
    const bool mirrored = flow_direction == layout::FlowDirection::right_to_left;
    // The shift kept between the two; for a column wider than the view its leading edge wins.
    const float wanted = mirrored ? std::max(std::min(shift(), starts_view), ends_view)
                                  : std::min(std::max(shift(), ends_view), starts_view);
    const float range = std::max(content_width - viewport_width, 0.0f);
    const float clamped = std::clamp(wanted, 0.0f, range);
    return mirrored ? range - clamped : clamped;
}

TableColumn normalized(TableColumn column) {
    column.min_width = finite_length(column.min_width);
    column.max_width = std::isfinite(column.max_width) ? std::max(column.max_width, column.min_width)
                                                       : std::numeric_limits<float>::infinity();
    return column;
}

std::vector<float> resolve_column_widths(std::span<const TableColumn> columns, float width,
                                         const std::function<float(std::size_t column)>& header_width,
                                         SpareWidthSharing sharing) {
    std::vector<float> widths(columns.size());
    std::vector<bool> growing(columns.size());
    float weight_sum = 0;
    float used = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TableColumn& column = columns[i];
        float start = column.width.value;
        if (column.width.kind == ColumnWidthKind::at_least_header) {
            start = std::max(start, header_width(i));
        } else if (column.width.kind == ColumnWidthKind::weighted) {
            start = column.min_width;
            // Only a positive weight takes a share: a negative one would hand the others more
            // than the spare width.
            weight_sum += shares_spare_width(column) ? column.width.value : 0.0f;
        }
        start = std::isfinite(start) ? std::max(start, 0.0f) : column.min_width;
        widths[i] = std::min(std::max(start, column.min_width), column.max_width);
        growing[i] = shares_spare_width(column) && column.max_width > widths[i];
        used += widths[i];
    }

    float spare = std::max(finite_length(width) - used, 0.0f);
    while (spare > width_tolerance && weight_sum > 0) {
        float given = 0;
        float next_weight_sum = 0;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!growing[i]) {
                continue;
            }
            const float share = std::min(columns[i].max_width - widths[i], spare * columns[i].width.value / weight_sum);
            widths[i] += share;
            given += share;
            growing[i] = columns[i].max_width - widths[i] > width_tolerance;
            next_weight_sum += growing[i] ? columns[i].width.value : 0.0f;
        }
        if (sharing == SpareWidthSharing::single_pass || given <= width_tolerance ||
            !(spare - given > width_tolerance)) {
            break;
        }
        spare -= given;
        weight_sum = next_weight_sum;
    }
    return widths;
}

PlacedColumns place_columns(std::span<const TableColumn> columns, std::span<const float> widths, float viewport_width,
                            layout::FlowDirection direction) {
    PlacedColumns placed;
    placed.columns.reserve(columns.size());
    float total = 0;
    for (std::size_t i = 0; i < columns.size() && i < widths.size(); ++i) {
        placed.columns.push_back({columns[i].id, total, widths[i], columns[i].alignment});
        total += widths[i];
    }
    placed.content_width = std::max(total, viewport_width);
    if (direction == layout::FlowDirection::right_to_left) {
        for (ColumnGeometry& column : placed.columns) {
            column.x = placed.content_width - column.x - column.width;
        }
    }
    return placed;
}

bool same_widths(std::span<const ColumnGeometry> a, std::span<const ColumnGeometry> b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ColumnGeometry& x, const ColumnGeometry& y) { return x.width == y.width; });
}

}  // namespace win32_ui::modern
