// Finds a page's open window, and finds and selects the rows of a page window's table by key, for
// tests that drive page windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/vantrel_app.h"
#include "win32_ui/modern/table_row_view.h"

namespace vantrel::testing {

// The open window of the page, or null.
inline ui::VantrelApp* open_window_of(ui::PageWindows& windows, ui::PageKind page) {
    for (const auto& window : windows.windows()) {
        if (window->page() == page && window->window().is_open()) {
            return window.get();
        }
    }
    return nullptr;
}

// The row's position in the window's table, once it shows; none before.
inline std::optional<std::size_t> row_index(const ui::VantrelApp& window, std::uint64_t key) {
    const auto& rows = window.table_model()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key == key) {
            return i;
        }
    }
    return std::nullopt;
}

// The row itself, or null; valid until the table's rows change.
inline const ui::TextRow* row_with_key(const ui::VantrelApp& window, std::uint64_t key) {
    const std::optional<std::size_t> index = row_index(window, key);
    return index ? &window.table_model()->rows()[*index] : nullptr;
}

// Waits for the row, selects it, scrolls it into view and waits until the table shows it
// selected, pumping the windows' messages meanwhile; false when that did not happen in time.
inline bool select_row(ui::PageWindows& windows, ui::VantrelApp& window, std::uint64_t key,
                       std::chrono::milliseconds limit = state_wait_limit) {
    std::optional<std::size_t> index;
    if (!pump_until(
            windows, [&] { return (index = row_index(window, key)).has_value(); }, limit)) {
        return false;
    }
    window.table_view()->set_selection(*index);
    window.table_view()->body().scroll_to_index(*index);
    return pump_until(
        windows,
        [&] {
            const win32_ui::modern::TableRowView* shown = window.table_view()->shown_row(*index);
            return shown != nullptr && shown->is_selected();
        },
        limit);
}

}  // namespace vantrel::testing
