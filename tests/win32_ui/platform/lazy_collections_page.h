// The lazy collections the focus suites walk: a table of 10,000 rows of 30 DIP (8 sortable
// columns) and a tree table of 100 top-level nodes, each 300 DIP high, on a vertical page.
#pragma once

#include <memory>

#include "support/modern/synthetic_table_adapter.h"
#include "support/modern/synthetic_tree_adapter.h"
#include "win32_ui/modern/lazy_table.h"
#include "win32_ui/modern/lazy_tree_table.h"
#include "win32_ui/modern/stack_panel.h"

namespace win32_ui::modern::test_pages {

// Appends the view to the page, `height` DIPs high; the view, now owned by the page.
template <typename ViewType>
ViewType* add_sized(StackPanel& page, std::unique_ptr<ViewType> view, float height) {
    layout::LayoutParams params;
    params.fixed_height = height;
    view->set_layout_params(params);
    return static_cast<ViewType*>(page.add_child(std::move(view)));
}

// The adapters, and the views once add_to has put them on a page (which owns them).
struct LazyCollections {
    std::shared_ptr<vantrel::testing::SyntheticTableAdapter> rows =
        std::make_shared<vantrel::testing::SyntheticTableAdapter>(10000, 30);
    std::shared_ptr<vantrel::testing::SyntheticTreeAdapter> nodes =
        std::make_shared<vantrel::testing::SyntheticTreeAdapter>(
            vantrel::testing::SyntheticTreeAdapter::Shape{100, 9, 2}, 30);
    LazyTable* table = nullptr;
    LazyTreeTable* tree = nullptr;

    void add_to(StackPanel& page) {
        table = add_sized(page, std::make_unique<LazyTable>(300), 300);
        table->set_columns(vantrel::testing::SyntheticTableAdapter::columns());
        table->set_adapter(rows);
        rows->attach(table);
        tree = add_sized(page, std::make_unique<LazyTreeTable>(300), 300);
        tree->set_columns(vantrel::testing::SyntheticTreeAdapter::columns());
        tree->set_adapter(nodes);
    }
};

}  // namespace win32_ui::modern::test_pages
