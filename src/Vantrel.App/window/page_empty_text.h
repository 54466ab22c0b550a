// What a page's table or tree says while it holds no rows: why it is empty, from where its
// rows come and what the window knows of them.
#pragma once

#include <string>
#include <string_view>

#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/page_traits.h"
#include "client/monitor_session.h"

namespace vantrel::ui {

// The window's knowledge of an empty page.
struct EmptyPage {
    RowSource source = RowSource::none;
    runtime::MonitorState link = runtime::MonitorState::connecting;  // the live link's state
    bool loading = false;           // the first answer of the page's own query is on its way
    std::wstring_view reason = {};  // why that answer holds no rows, in the agent's or the desktop's words
    bool searching = false;         // a search text is set
    bool narrowed_in_time = false;  // a time range other than "all" is chosen
    bool filtered = false;          // another filter is set
};

// The live pages say first how the link stands (collecting, unavailable, not answering); the
// query pages give their answer's reason; then the search, the time range and the filters are
// named, in that order, and a page with none of them says it has nothing yet. Empty while a
// query page waits for its answer (the loading indicator speaks then).
std::wstring empty_page_text(const EmptyPage& page, const TextProvider& text);

}  // namespace vantrel::ui
