#include "Vantrel.App/window/page_empty_text.h"

namespace vantrel::ui {
namespace {

// Why a live page has no rows while the link brings none; null once data flows.
const wchar_t* link_key(runtime::MonitorState link) {
    switch (link) {
    case runtime::MonitorState::monitoring:
    case runtime::MonitorState::inactive: return nullptr;
    case runtime::MonitorState::unavailable: return L"empty.unavailable";
    case runtime::MonitorState::unresponsive: return L"empty.unresponsive";
    case runtime::MonitorState::connecting:
    case runtime::MonitorState::waiting:
    case runtime::MonitorState::starting: break;
    }
    return L"empty.collecting";
}

}  // namespace

std::wstring empty_page_text(const EmptyPage& page, const TextProvider& text) {
    if (page.source == RowSource::snapshot) {
        if (const wchar_t* key = link_key(page.link)) {
            return text(key);
        }
    } else if (page.source == RowSource::query || page.source == RowSource::policies) {
        if (!page.reason.empty()) {
            return std::wstring(page.reason);
        }
        if (page.loading) {
            return {};
        }
    }
    if (page.searching) {
        return text(L"empty.search");
    }
    if (page.narrowed_in_time) {
        return text(L"empty.range");
    }
    return text(page.filtered ? L"empty.filter" : L"empty.none");
}

}  // namespace vantrel::ui
