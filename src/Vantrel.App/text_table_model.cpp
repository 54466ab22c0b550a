// The table model: change sets, binding, double clicks and context requests.
#include "Vantrel.App/text_table_model.h"

#include <cstdint>
#include <limits>

#include "Vantrel.App/cell_views.h"
#include "Vantrel.App/double_click.h"
#include "win32_ui/modern/table_row_view.h"

namespace vantrel::ui {
namespace {

using win32_ui::modern::PointerAction;
using win32_ui::modern::PointerEvent;
using win32_ui::modern::TableRowView;
using win32_ui::ui::graphics::Point;

constexpr float row_height = 42;  // DIPs
constexpr std::uintptr_t zero_key_token = std::numeric_limits<std::uintptr_t>::max();

// A row that turns a double click on the same row key into an activation.
class ActivatingTableRow final : public TableRowView {
public:
    using Activate = std::function<void(const ActivatingTableRow& row)>;

    ActivatingTableRow(Activate activate, WaitClock& clock)
        : TableRowView(row_height), activate_(std::move(activate)), clicks_(clock) {}

    bool dispatch_pointer_event(PointerEvent& event) override {
        const void* key = row_key();
        const Point position = event.position;
        const bool handled = TableRowView::dispatch_pointer_event(event);
        if (event.action == PointerAction::up && key != nullptr &&
            clicks_.completes(reinterpret_cast<std::uintptr_t>(key), position) && activate_) {
            activate_(*this);
        }
        return handled;
    }

private:
    Activate activate_;
    DoubleClick clicks_;
};

// Where a key's search starts in an index of rows: raw ids and LUIDs differ in their high
// bits as much as in their low ones, and the index takes a slot from the low bits.
std::uint64_t slot_hash(std::uint64_t key) noexcept {
    const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ULL;
    return mixed ^ (mixed >> 32);
}

// Adds the index to the last run when it follows it, else starts a run with it.
void add_to_runs(std::vector<RowChangeSet::Run>& runs, std::size_t index) {
    if (!runs.empty() && runs.back().first + runs.back().count == index) {
        ++runs.back().count;
    } else {
        runs.push_back({index, 1});
    }
}

}  // namespace

const void* row_key_token(std::uint64_t key) noexcept {
    return reinterpret_cast<const void*>(key == 0 ? zero_key_token : static_cast<std::uintptr_t>(key));
}

TextTableModel::TextTableModel(std::size_t column_count, std::shared_ptr<ApplicationIconCache> icons, WaitClock& clock)
    : column_count_(column_count), icons_(std::move(icons)), clock_(&clock) {}

RowChangeSet TextTableModel::set_rows(std::vector<TextRow> rows) {
    RowChangeSet changes;
    if (rows.size() != rows_.size()) {
        changes.structure_changed = true;
    } else {
        for (std::size_t i = 0; i < rows.size() && !changes.structure_changed; ++i) {
            changes.structure_changed = rows[i].key != rows_[i].key;
        }
    }
    if (changes.structure_changed) {
        changes.keys = key_changes(rows);
    } else {
        for (std::size_t i = 0; i < rows.size();) {
            if (rows[i] == rows_[i]) {
                ++i;
                continue;
            }
            const std::size_t first = i;
            while (i < rows.size() && !(rows[i] == rows_[i])) {
                ++i;
            }
            changes.changed_runs.push_back({first, i - first});
        }
    }
    rows_ = std::move(rows);
    return changes;
}

std::uint64_t TextTableModel::HashOfRow::operator()(std::uint32_t position) const noexcept {
    return slot_hash((*rows)[position].key);
}

win32_ui::modern::ItemSetChange TextTableModel::key_changes(const std::vector<TextRow>& rows) {
    old_keys_.reset(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::uint64_t key = rows_[i].key;
        old_keys_.insert(slot_hash(key), static_cast<std::uint32_t>(i),
                         [this, key](std::uint32_t at) { return rows_[at].key == key; });
    }
    win32_ui::modern::ItemSetChange changes;
    std::vector<bool> stayed(rows_.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t key = rows[i].key;
        const std::optional<std::uint32_t> old =
            old_keys_.find(slot_hash(key), [this, key](std::uint32_t at) { return rows_[at].key == key; });
        if (old) {
            stayed[*old] = true;
        } else {
            add_to_runs(changes.inserted, i);
        }
    }
    for (std::size_t i = 0; i < stayed.size(); ++i) {
        if (!stayed[i]) {
            add_to_runs(changes.removed, i);
        }
    }
    return changes;
}

std::optional<std::uint64_t> TextTableModel::key_of(std::size_t row, const void* token) const noexcept {
    if (row < rows_.size() && row_key_token(rows_[row].key) == token) {
        return rows_[row].key;
    }
    return std::nullopt;
}

const void* TextTableModel::row_key(std::size_t row) {
    return row < rows_.size() ? row_key_token(rows_[row].key) : nullptr;
}

std::unique_ptr<TableRowView> TextTableModel::create_row_view(std::uint32_t) {
    // A row view acts on the row its key names, wherever the rows put it since the view was
    // bound: the focus keeps a view whose row a reorder carried elsewhere.
    auto row = std::make_unique<ActivatingTableRow>(
        [this](const ActivatingTableRow& activated) {
            const std::optional<std::size_t> index = index_of_key(activated.row_key());
            if (index && activate_callback_) {
                activate_callback_(rows_[*index].key);
            }
        },
        *clock_);
    TableRowView* view = row.get();
    row->set_context_handler([this, view](PointerEvent& event) {
        const std::optional<std::size_t> index = index_of_key(view->row_key());
        if (!context_callback_ || !index) {
            return false;
        }
        context_callback_(rows_[*index].key, *index, event.position);
        return true;
    });
    for (std::size_t i = 0; i < column_count_; ++i) {
        row->add_cell(std::make_unique<ApplicationCell>());
    }
    return row;
}

void TextTableModel::bind_row(TableRowView& view, std::size_t index) {
    const TextRow& row = rows_.at(index);
    for (std::size_t i = 0; i < column_count_; ++i) {
        auto* cell = dynamic_cast<ApplicationCell*>(view.cell_content(i));
        if (cell == nullptr) {
            continue;
        }
        cell->set_plain_text(i < row.cells.size() ? row.cells[i] : std::wstring());
        cell->set_kind(i < row.kinds.size() ? row.kinds[i] : SemanticKind::plain);
        if (i == 0 && row.icon_cell && icons_) {
            cell->set_icon(!row.show_icon         ? Image{}
                           : row.use_default_icon ? icons_->default_icon()
                                                  : icons_->icon_for(row.icon_path, row.image_path));
            cell->set_badge(row.network_state, badge_text(row.network_state));
        } else {
            cell->set_icon({});
            cell->set_badge(NetworkBlockState::none, {});
        }
    }
}

void TextTableModel::sort(std::uint64_t column_id, win32_ui::modern::TableSortDirection direction) {
    if (sort_callback_) {
        sort_callback_(column_id, direction);
    }
}

std::optional<std::size_t> TextTableModel::index_of_key(const void* key) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (row_key_token(rows_[i].key) == key) {
            return i;
        }
    }
    return std::nullopt;
}

std::wstring TextTableModel::badge_text(NetworkBlockState state) const {
    if (state == NetworkBlockState::none) {
        return {};
    }
    const bool blocked = state == NetworkBlockState::blocked;
    if (!text_) {
        return blocked ? L"Blocked" : L"Partially blocked";
    }
    return text_(blocked ? L"status.network_blocked" : L"status.network_partial");
}

}  // namespace vantrel::ui
