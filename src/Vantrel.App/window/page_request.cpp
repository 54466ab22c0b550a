// The key of a page request.
#include "Vantrel.App/window/page_request.h"

namespace vantrel::ui {

std::string page_key(const PageRequest& request) {
    const auto page = request.page;
    std::string key = std::to_string(static_cast<std::uint32_t>(page));
    if ((page == PageKind::processes && !request.application_key.empty()) || page == PageKind::details ||
        page == PageKind::target || page == PageKind::history) {
        key += ':' + request.application_key;
    }
    if (page == PageKind::target) {
        key += ':' + request.target_key;
    }
    if (page == PageKind::history && request.target) {
        key += ':' + request.target->addressHex + ':' + std::to_string(request.target->family) + ':' +
               std::to_string(request.target->scopeId);
    }
    if (page == PageKind::modules) {
        key += ':' + std::to_string(request.process_id) + ':' + std::to_string(request.process_creation_time);
    }
    return key;
}

}  // namespace vantrel::ui
