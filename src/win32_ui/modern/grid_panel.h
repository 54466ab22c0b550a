// The panel that places its children in the cells of a grid of fixed, content-sized and
// proportional (star) columns and rows.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/layout/grid_track.h"
#include "win32_ui/modern/view_group.h"

namespace win32_ui::modern {

// Where one child sits; spans below 1 count as 1.
struct GridCell {
    std::size_t column = 0;
    std::size_t row = 0;
    std::size_t column_span = 1;
    std::size_t row_span = 1;
};

// Child i sits in cell i; only the first min(cells, children) children take part in the
// layout, so a child added without a cell is neither measured nor arranged. An empty track
// list counts as one star track. Columns always run from left to right. UI thread only.
class GridPanel : public ViewGroup {
public:
    // Negative gaps count as 0.
    GridPanel(std::vector<layout::GridTrack> columns, std::vector<layout::GridTrack> rows, float column_gap,
              float row_gap, const ui::graphics::Thickness& padding = {});

    using ViewGroup::add_child;
    // Throws std::invalid_argument for a null view (before anything changes) and for a view
    // that already has a parent (the cell is then taken back).
    View* add_child(std::unique_ptr<View> child, GridCell cell);

    void set_columns(std::vector<layout::GridTrack> columns);
    void set_rows(std::vector<layout::GridTrack> rows);
    const std::vector<layout::GridTrack>& columns() const noexcept { return columns_; }
    const std::vector<layout::GridTrack>& rows() const noexcept { return rows_; }

protected:
    ui::graphics::Size measure_override(const ui::graphics::SizeConstraints& constraints,
                                        const layout::LayoutContext& context) override;
    void arrange_override(const ui::graphics::Rect& content, const layout::LayoutContext& context) override;
    // The cells go with their children, so that the next child added takes the first cell.
    void on_children_cleared() override;

private:
    std::size_t grid_child_count() const noexcept;

    std::vector<layout::GridTrack> columns_;
    std::vector<layout::GridTrack> rows_;
    std::vector<GridCell> cells_;      // parallel to the children
    std::vector<float> column_sizes_;  // the content needs found by the last measure
    std::vector<float> row_sizes_;     // likewise
    float column_gap_;
    float row_gap_;
};

}  // namespace win32_ui::modern
