// A tree-table adapter of made-up nodes for the tree suite, its benchmark and the render tool:
// a tree of any width and depth whose ids are computed from their path, so that every step
// costs the same at any size; children that show only once loaded; four text columns; a
// switch that makes two nodes each other's parent; and counters of what the tree asked for,
// the steps through its links among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "win32_ui/modern/lazy_tree_table.h"

namespace vantrel::testing {

// A node's id holds its path as digits in base B = max(top level, children) + 1, the top
// level most significant: the child i (from 0) of node p is p x B + i + 1, and the root is 0.
// The root's children show at once; every other node's children show once load_children
// was called for it. Single thread.
class SyntheticTreeAdapter final : public win32_ui::modern::LazyTreeTableAdapter {
public:
    static constexpr std::size_t column_count = 4;

    struct Shape {
        std::uint64_t top_level = 0;  // nodes of depth 0
        std::uint64_t children = 0;   // of every node above the deepest level
        std::uint64_t levels = 1;     // depths 0 .. levels - 1
    };

    // Rows at least `row_height` DIPs high (at least 13: a text line in its cell padding).
    // Throws std::invalid_argument when the deepest ids would not fit in 64 bits.
    SyntheticTreeAdapter(Shape shape, float row_height);

    // "Name" (weight 2, at least 240 DIP), "PID" (at least the header and 80 DIP), "Sent" and
    // "Received" (weight 1, at least 120 DIP each), with ids 1 to 4.
    static std::vector<win32_ui::modern::TableColumn> columns();

    std::uint64_t child_id(std::uint64_t parent, std::uint64_t index) const noexcept;
    std::uint64_t depth_of(std::uint64_t node) const noexcept;
    std::wstring cell_text(std::uint64_t node, std::size_t column) const;
    // Shows the node's children as a load would, without counting a load.
    void reveal_children(std::uint64_t node) { loaded_.insert(node); }
    // On, the first top-level node and its first child are each other's parent.
    void set_parent_cycle(bool on) noexcept { parent_cycle_ = on; }

    struct Counters {
        std::size_t rows_created = 0;
        std::size_t rows_bound = 0;
        std::size_t loads = 0;  // load_children calls
        std::size_t steps = 0;  // calls that step from a node to another: children, siblings, parent
    };
    const Counters& counters() const noexcept { return counters_; }

    std::optional<std::uint64_t> first_child(std::uint64_t parent) override;
    std::optional<std::uint64_t> last_child(std::uint64_t parent) override;
    std::optional<std::uint64_t> next_sibling(std::uint64_t node) override;
    std::optional<std::uint64_t> previous_sibling(std::uint64_t node) override;
    std::uint64_t parent(std::uint64_t node) override;
    bool has_children(std::uint64_t node) override { return child_count(node) > 0; }
    bool contains(std::uint64_t node) override;
    std::uint32_t node_view_type(std::uint64_t) override { return 0; }
    bool can_load_children(std::uint64_t node) override;
    void load_children(std::uint64_t node) override;
    std::unique_ptr<win32_ui::modern::TreeTableRowView> create_row_view(std::uint32_t view_type) override;
    void bind_row(win32_ui::modern::TreeTableRowView& row, std::uint64_t node) override;

private:
    std::uint64_t child_count(std::uint64_t node) const noexcept;
    bool shows_children(std::uint64_t node) const { return node == 0 || loaded_.contains(node); }
    std::uint64_t index_of(std::uint64_t node) const noexcept { return node % base_ - 1; }

    Shape shape_;
    std::uint64_t base_;
    float row_height_;  // DIPs
    std::unordered_set<std::uint64_t> loaded_;
    bool parent_cycle_ = false;
    Counters counters_;
};

}  // namespace vantrel::testing
