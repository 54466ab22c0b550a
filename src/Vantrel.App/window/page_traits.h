// What sets the ten pages apart, in one table indexed by the page: a new page is a new row.
#pragma once

#include <optional>
#include <span>

#include "Vantrel.App/operations/background_queries.h"
#include "Vantrel.App/page_rows.h"
#include "Vantrel.App/window/page_request.h"

namespace vantrel::ui {

// Where a page's rows come from, and so what a refresh asks for.
enum class RowSource : std::uint8_t {
    snapshot,  // the live snapshot: every applied snapshot refreshes the rows
    query,     // the page's own agent query
    policies,  // the agent's policy list
    adapters,  // the system's network interfaces
    none,      // a form without rows
};

// The Actions menu's Details entry: none, an application's details or a target's.
enum class DetailsCommand : std::uint8_t { none, application, target };

struct PageTraits {
    const wchar_t* title_key = L"app.title";
    RowSource source = RowSource::none;
    std::optional<PageQuery> query = {};            // with RowSource::query
    std::optional<PageKind> back = {};              // Back's page; none: no Back entry, Back goes to applications
    bool back_to_target_when_narrowed = false;      // Back goes to the target page while the page shows one target
    bool titled_by_application = false;             // the title names the page's application
    int custom_range_filters = 0;                   // time combos offering a custom range: the first, or both
    DetailsCommand details = DetailsCommand::none;  // the Actions menu's Details entry
    bool acts_on_application = false;               // Open, Open file location, Copy path and Block
    bool acts_on_target = false;                    // Block of the page's target
    bool acts_on_policy = false;                    // Restore and Retry
    bool offers_history = false;                    // the History entry
    bool loads_more = false;                        // the query pages whose answers come in pages
    std::span<const ColumnSpec> columns = {};       // empty: not a table (the processes tree, the settings form)
};

const PageTraits& page_traits(PageKind page) noexcept;

// "page.applications" and so on; "app.title" for a value outside the kinds.
const wchar_t* page_title_key(PageKind page) noexcept;

}  // namespace vantrel::ui
