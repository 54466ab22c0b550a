// What an empty table or tree says, per the link's state and the page's source and filters.
#include "Vantrel.App/window/page_empty_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::ui {
namespace {

using runtime::MonitorState;

// The keys, so that the table reads which text each case chooses.
std::wstring key_of(std::wstring_view key) {
    return L"<" + std::wstring(key) + L">";
}

TEST(PageEmptyTextTest, TheLivePagesFollowTheLinkAndTheQueryPagesTheirAnswer) {
    const struct {
        const char* name;
        EmptyPage page;
        std::wstring expected;
    } cases[] = {
        {"connecting", {.source = RowSource::snapshot, .link = MonitorState::connecting}, L"<empty.collecting>"},
        {"handshake done", {.source = RowSource::snapshot, .link = MonitorState::waiting}, L"<empty.collecting>"},
        {"starting", {.source = RowSource::snapshot, .link = MonitorState::starting}, L"<empty.collecting>"},
        {"unavailable", {.source = RowSource::snapshot, .link = MonitorState::unavailable}, L"<empty.unavailable>"},
        {"not answering", {.source = RowSource::snapshot, .link = MonitorState::unresponsive}, L"<empty.unresponsive>"},
        {"no rows", {.source = RowSource::snapshot, .link = MonitorState::monitoring}, L"<empty.none>"},
        {"no rows, collection inactive",
         {.source = RowSource::snapshot, .link = MonitorState::inactive},
         L"<empty.none>"},
        {"searching while unavailable",
         {.source = RowSource::snapshot, .link = MonitorState::unavailable, .searching = true},
         L"<empty.unavailable>"},
        {"searching",
         {.source = RowSource::snapshot, .link = MonitorState::monitoring, .searching = true},
         L"<empty.search>"},
        {"a time range",
         {.source = RowSource::snapshot, .link = MonitorState::monitoring, .narrowed_in_time = true},
         L"<empty.range>"},
        {"a filter",
         {.source = RowSource::snapshot, .link = MonitorState::monitoring, .filtered = true},
         L"<empty.filter>"},
        {"searching within a range",
         {.source = RowSource::snapshot,
          .link = MonitorState::monitoring,
          .searching = true,
          .narrowed_in_time = true,
          .filtered = true},
         L"<empty.search>"},
        {"a query on its way", {.source = RowSource::query, .link = MonitorState::unavailable, .loading = true}, L""},
        {"a query's reason",
         {.source = RowSource::query, .link = MonitorState::monitoring, .reason = L"Process exited"},
         L"Process exited"},
        {"a query's reason while searching",
         {.source = RowSource::query, .link = MonitorState::monitoring, .reason = L"Process exited", .searching = true},
         L"Process exited"},
        {"a query answered without rows",
         {.source = RowSource::query, .link = MonitorState::unavailable},
         L"<empty.none>"},
        {"the policies' reason",
         {.source = RowSource::policies, .link = MonitorState::monitoring, .reason = L"Refused"},
         L"Refused"},
        {"adapters, whatever the link",
         {.source = RowSource::adapters, .link = MonitorState::unavailable},
         L"<empty.none>"},
        {"adapters searched",
         {.source = RowSource::adapters, .link = MonitorState::connecting, .searching = true},
         L"<empty.search>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(empty_page_text(c.page, key_of), c.expected);
    }
}

}  // namespace
}  // namespace vantrel::ui
