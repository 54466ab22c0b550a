// The columns of the lazy tables: how the application describes them, the geometry they are
// laid out into, which the header and every row read, and the layout of their widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "win32_ui/layout/layout_context.h"
#include "win32_ui/layout/layout_node.h"
#include "win32_ui/localization/localized_text.h"

namespace win32_ui::modern {

enum class ColumnWidthKind : std::uint32_t {
    fixed = 0,            // value is the width in DIPs
    at_least_header = 1,  // value is the width, raised to the header cell's measured width
    weighted = 2,         // value is the weight in sharing the spare width; starts at the minimum
};

struct ColumnWidth {
    ColumnWidthKind kind = ColumnWidthKind::fixed;
    float value = 0;

    // {fixed, max(width, 0)}, and {fixed, 0} for a non-finite width.
    static ColumnWidth fixed(float width) noexcept;
    static ColumnWidth at_least_header(float width) noexcept { return {ColumnWidthKind::at_least_header, width}; }
    static ColumnWidth weighted(float weight) noexcept { return {ColumnWidthKind::weighted, weight}; }
    friend bool operator==(const ColumnWidth&, const ColumnWidth&) = default;
};

// One column as the application describes it.
struct TableColumn {
    std::uint64_t id = 0;  // unique within a table
    LocalizedText title;
    ColumnWidth width;
    float min_width = 0;                                       // DIPs, at least 0
    float max_width = std::numeric_limits<float>::infinity();  // DIPs, at least min_width; infinite: unbounded
    layout::Alignment alignment = layout::Alignment::start;    // of the header title: center, end, else start
    bool sortable = false;
    bool resizable = false;
};

enum class TableSortDirection : std::uint32_t {
    none = 0,
    ascending = 1,
    descending = 2,
};

// One laid-out column.
struct ColumnGeometry {
    std::uint64_t column_id = 0;
    float x = 0;  // DIPs from the left edge of the content
    float width = 0;
    layout::Alignment alignment = layout::Alignment::start;
    friend bool operator==(const ColumnGeometry&, const ColumnGeometry&) = default;
};

// The columns of one table as laid out for one width; the table owns it and its header and
// rows read it to place their cells. UI thread only.
struct TableGeometry {
    std::vector<ColumnGeometry> columns;  // in column order
    float content_width = 0;              // the columns' total width, at least the viewport
    float viewport_width = 0;
    float horizontal_offset = 0;
    layout::FlowDirection flow_direction = layout::FlowDirection::left_to_right;

    // How far the header and rows move left: the offset, mirrored in right-to-left flow.
    float shift() const noexcept;
    // The offset that shows the column wholly with the least scrolling from the current one;
    // a column wider than the viewport shows its leading edge. The current offset for a column
    // that is not laid out.
    float offset_showing(std::size_t column) const noexcept;
};

// A column's minimum made finite and non-negative, and its maximum infinite when not
// finite and otherwise at least the minimum.
TableColumn normalized(TableColumn column);

// How the weighted columns share the spare width when one of them is held at its maximum.
enum class SpareWidthSharing : std::uint32_t {
    pass_on = 0,      // what a capped column cannot take is shared again among the others
    single_pass = 1,  // each column takes its share once; what a capped column cannot take is left over
};

// The widths of the normalised columns in `width` DIPs of viewport: fixed and header-sized
// columns first (the header width of column i is asked only for header-sized columns), then
// the spare width shared among the weighted columns by weight, each up to its maximum. Columns
// never shrink to fit: their total may exceed the width.
std::vector<float> resolve_column_widths(std::span<const TableColumn> columns, float width,
                                         const std::function<float(std::size_t column)>& header_width,
                                         SpareWidthSharing sharing = SpareWidthSharing::pass_on);

// The columns of one table placed side by side at their widths.
struct PlacedColumns {
    std::vector<ColumnGeometry> columns;  // in column order
    float content_width = 0;              // their total width, but at least the viewport's
};

// Places the columns from the leading edge: from the left, or in right-to-left flow from the
// right edge of the content.
PlacedColumns place_columns(std::span<const TableColumn> columns, std::span<const float> widths, float viewport_width,
                            layout::FlowDirection direction);

// Whether the two lists hold as many columns with the same widths.
bool same_widths(std::span<const ColumnGeometry> a, std::span<const ColumnGeometry> b) noexcept;

}  // namespace win32_ui::modern
