// The table of the pages' traits.
#include "Vantrel.App/window/page_traits.h"

#include <array>

namespace vantrel::ui {
namespace {

constexpr PageTraits page_table[] = {
    // applications
    {.title_key = L"page.applications",
     .source = RowSource::snapshot,
     .custom_range_filters = 2,
     .details = DetailsCommand::application,
     .acts_on_application = true,
     .columns = application_columns},
    // processes
    {.title_key = L"page.processes", .source = RowSource::snapshot},
    // recent
    {.title_key = L"page.recent",
     .source = RowSource::query,
     .query = PageQuery::recent,
     .custom_range_filters = 1,
     .details = DetailsCommand::application,
     .loads_more = true,
     .columns = recent_activity_columns},
    // adapters
    {.title_key = L"page.adapters", .source = RowSource::adapters, .columns = adapter_columns},
    // policies
    {.title_key = L"page.policies", .source = RowSource::policies, .acts_on_policy = true, .columns = policy_columns},
    // details
    {.title_key = L"page.details",
     .source = RowSource::snapshot,
     .back = PageKind::applications,
     .titled_by_application = true,
     .details = DetailsCommand::target,
     .acts_on_application = true,
     .offers_history = true,
     .columns = target_columns},
    // target
    {.title_key = L"page.target",
     .source = RowSource::snapshot,
     .back = PageKind::details,
     .titled_by_application = true,
     .acts_on_target = true,
     .offers_history = true,
     .columns = flow_columns},
    // history
    {.title_key = L"page.history",
     .source = RowSource::query,
     .query = PageQuery::history,
     .back = PageKind::details,
     .back_to_target_when_narrowed = true,
     .titled_by_application = true,
     .custom_range_filters = 1,
     .loads_more = true,
     .columns = history_columns},
    // modules
    {.title_key = L"page.modules",
     .source = RowSource::query,
     .query = PageQuery::modules,
     .back = PageKind::processes,
     .columns = module_columns},
    // settings
    {.title_key = L"page.settings", .source = RowSource::none},
};
static_assert(std::size(page_table) == page_kind_count);

}  // namespace

const PageTraits& page_traits(PageKind page) noexcept {
    const auto index = static_cast<std::size_t>(page);
    return page_table[index < page_kind_count ? index : 0];
}

const wchar_t* page_title_key(PageKind page) noexcept {
    return static_cast<std::size_t>(page) < page_kind_count ? page_traits(page).title_key : L"app.title";
}

}  // namespace vantrel::ui
