// A stage for the table tests: a lazy table over the synthetic adapter, filling a widget
// stage, with helpers that find the row views it shows and build pointer events.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/modern/column_records.h"
#include "support/modern/synthetic_table_adapter.h"
#include "widget_stage.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/table_header.h"
#include "win32_ui/modern/table_row_view.h"

namespace win32_ui::modern::testing {

// A column titled "Column <id>" that resizes and, unless its id is 99, sorts.
inline TableColumn test_column(std::uint64_t id, ColumnWidth width, float min_width = 0,
                               float max_width = std::numeric_limits<float>::infinity()) {
    TableColumn made =
        vantrel::testing::titled_column(id, L"Column " + std::to_wstring(id), width, min_width, max_width);
    made.sortable = id != 99;
    made.resizable = true;
    return made;
}

inline PointerEvent mouse(PointerAction action, float x, float y) {
    PointerEvent event;
    event.action = action;
    event.position = {x, y};
    event.buttons = pointer_button::primary;
    return event;
}

// Owns the stage; the table is its only view. Single thread.
class TableStage {
public:
    // `rows_bar` is the policy of the bar beside the rows.
    explicit TableStage(std::size_t rows, ui::graphics::Size size = {800, 600}, float row_height = 30,
                        std::vector<TableColumn> columns = vantrel::testing::SyntheticTableAdapter::columns(),
                        ScrollBarPolicy rows_bar = ScrollBarPolicy::automatic)
        : stage(size.width, size.height),
          adapter(std::make_shared<vantrel::testing::SyntheticTableAdapter>(rows, row_height)) {
        table = stage.place(std::make_unique<LazyTable>(size.height), {0, 0, size.width, size.height});
        table->set_vertical_scroll_bar_policy(rows_bar);
        table->set_columns(std::move(columns));
        table->set_adapter(adapter);
        adapter->attach(table);
        stage.layout();
    }

    void layout(bool right_to_left = false) { stage.layout(right_to_left); }

    // The row views laid out by the last pass, top first.
    std::vector<TableRowView*> shown_rows() const {
        std::vector<TableRowView*> rows;
        const LazyListView& body = table->body();
        for (const VisibleItem& item : body.visible_items()) {
            rows.push_back(static_cast<TableRowView*>(body.slots()[item.slot].view));
        }
        return rows;
    }
    TableRowView* shown_row(std::size_t index) const { return table->shown_row(index); }
    detail::TableHeaderCell& header_cell(std::size_t column) const { return *table->header().cell(column); }
    // Presses and releases the primary button at the two points.
    bool click(ui::graphics::Point down_at, ui::graphics::Point up_at) {
        PointerEvent down = mouse(PointerAction::down, down_at.x, down_at.y);
        stage.host.dispatch_pointer(down);
        PointerEvent up = mouse(PointerAction::up, up_at.x, up_at.y);
        return stage.host.dispatch_pointer(up);
    }

    WidgetStage stage;
    std::shared_ptr<vantrel::testing::SyntheticTableAdapter> adapter;
    LazyTable* table = nullptr;  // owned by the stage
};

}  // namespace win32_ui::modern::testing
