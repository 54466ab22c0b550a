// The synthetic tree adapter: ids from paths, children shown once loaded, rows of four texts.
#include "support/modern/synthetic_tree_adapter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "support/modern/column_records.h"
#include "win32_ui/modern/text.h"

namespace vantrel::testing {

using win32_ui::modern::ColumnWidth;
using win32_ui::modern::TableColumn;
using win32_ui::modern::TreeTableRowView;

namespace {

constexpr float cell_padding = 12;  // DIPs above and below a cell's text together

}  // namespace

SyntheticTreeAdapter::SyntheticTreeAdapter(Shape shape, float row_height)
    : shape_(shape),
      base_(std::max(shape.top_level, shape.children) + 1),
      row_height_(std::max(row_height, cell_padding + 1)) {
    std::uint64_t largest = 0;
    for (std::uint64_t level = 0; level < shape_.levels; ++level) {
        if (largest > (std::numeric_limits<std::uint64_t>::max() - (base_ - 1)) / base_) {
            throw std::invalid_argument("SyntheticTreeAdapter ids do not fit 64 bits");
        }
        largest = largest * base_ + (base_ - 1);
    }
}

std::vector<TableColumn> SyntheticTreeAdapter::columns() {
    return {titled_column(1, L"Name", ColumnWidth::weighted(2), 240),
            titled_column(2, L"PID", ColumnWidth::at_least_header(80)),
            titled_column(3, L"Sent", ColumnWidth::weighted(1), 120),
            titled_column(4, L"Received", ColumnWidth::weighted(1), 120)};
}

std::uint64_t SyntheticTreeAdapter::child_id(std::uint64_t parent, std::uint64_t index) const noexcept {
    return parent * base_ + index + 1;
}

std::uint64_t SyntheticTreeAdapter::depth_of(std::uint64_t node) const noexcept {
    std::uint64_t digits = 0;
    for (; node != 0; node /= base_) {
        ++digits;
    }
    return digits - 1;
}

std::uint64_t SyntheticTreeAdapter::child_count(std::uint64_t node) const noexcept {
    if (node == 0) {
        return shape_.top_level;
    }
    return depth_of(node) + 1 < shape_.levels ? shape_.children : 0;
}

bool SyntheticTreeAdapter::contains(std::uint64_t node) {
    if (node == 0) {
        return false;
    }
    std::uint64_t levels = 0;
    for (; node != 0; node /= base_) {
        const std::uint64_t digit = node % base_;
        const std::uint64_t limit = node < base_ ? shape_.top_level : shape_.children;
        if (digit == 0 || digit > limit) {
            return false;
        }
        ++levels;
    }
    return levels <= shape_.levels;
}

std::optional<std::uint64_t> SyntheticTreeAdapter::first_child(std::uint64_t parent) {
    ++counters_.steps;
    if (child_count(parent) == 0 || !shows_children(parent)) {
        return std::nullopt;
    }
    return child_id(parent, 0);
}

std::optional<std::uint64_t> SyntheticTreeAdapter::last_child(std::uint64_t parent) {
    ++counters_.steps;
    if (child_count(parent) == 0 || !shows_children(parent)) {
        return std::nullopt;
    }
    return child_id(parent, child_count(parent) - 1);
}

std::optional<std::uint64_t> SyntheticTreeAdapter::next_sibling(std::uint64_t node) {
    ++counters_.steps;
    if (index_of(node) + 1 >= child_count(node / base_)) {
        return std::nullopt;
    }
    return node + 1;
}

std::optional<std::uint64_t> SyntheticTreeAdapter::previous_sibling(std::uint64_t node) {
    ++counters_.steps;
    if (index_of(node) == 0) {
        return std::nullopt;
    }
    return node - 1;
}

std::uint64_t SyntheticTreeAdapter::parent(std::uint64_t node) {
    ++counters_.steps;
    const std::uint64_t first = child_id(0, 0);
    const std::uint64_t second = child_id(first, 0);
    if (parent_cycle_ && (node == first || node == second)) {
        return node == first ? second : first;
    }
    return node / base_;
}

bool SyntheticTreeAdapter::can_load_children(std::uint64_t node) {
    return child_count(node) > 0 && !shows_children(node);
}

void SyntheticTreeAdapter::load_children(std::uint64_t node) {
    ++counters_.loads;
    loaded_.insert(node);
}

std::wstring SyntheticTreeAdapter::cell_text(std::uint64_t node, std::size_t column) const {
    switch (column) {
    case 0: {
        std::wstring path;
        for (std::uint64_t rest = node; rest != 0; rest /= base_) {
            path.insert(0, (rest < base_ ? L"" : L".") + std::to_wstring(index_of(rest) + 1));
        }
        return L"Process " + path;
    }
    case 1: return std::to_wstring(node % 100000 + 4);
    case 2: return std::to_wstring(node * 37 % 1000000) + L" B";
    default: return std::to_wstring(node * 53 % 1000000) + L" B";
    }
}

std::unique_ptr<TreeTableRowView> SyntheticTreeAdapter::create_row_view(std::uint32_t) {
    ++counters_.rows_created;
    auto row = std::make_unique<TreeTableRowView>(row_height_);
    for (std::size_t column = 0; column < column_count; ++column) {
        auto text = std::make_unique<win32_ui::modern::Text>(std::wstring());
        win32_ui::layout::LayoutParams params = text->layout_params();
        params.fixed_height = row_height_ - cell_padding;
        // Centred: the first cell has no vertical padding, the others 6 DIP above and below.
        params.vertical_alignment = win32_ui::layout::Alignment::center;
        text->set_layout_params(params);
        row->add_cell(std::move(text));
    }
    return row;
}

void SyntheticTreeAdapter::bind_row(TreeTableRowView& row, std::uint64_t node) {
    ++counters_.rows_bound;
    for (std::size_t column = 0; column < column_count; ++column) {
        static_cast<win32_ui::modern::Text*>(row.cell_content(column))->set_plain_text(cell_text(node, column));
    }
}

}  // namespace vantrel::testing
