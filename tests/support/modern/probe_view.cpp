// Names of pointer actions in journal entries, and the journal's filter.
#include "support/modern/probe_view.h"

namespace vantrel::testing {

std::string_view action_name(win32_ui::modern::PointerAction action) {
    using win32_ui::modern::PointerAction;
    switch (action) {
    case PointerAction::down: return "down";
    case PointerAction::move: return "move";
    case PointerAction::up: return "up";
    case PointerAction::cancel: return "cancel";
    case PointerAction::wheel: return "wheel";
    case PointerAction::enter: return "enter";
    case PointerAction::leave: return "leave";
    case PointerAction::context: return "context";
    }
    return "unknown";
}

std::vector<std::string> Journal::ending_with(std::initializer_list<std::string_view> words) const {
    std::vector<std::string> matching;
    for (const std::string& entry : entries_) {
        for (const std::string_view word : words) {
            if (std::string_view(entry).ends_with(word)) {
                matching.push_back(entry);
                break;
            }
        }
    }
    return matching;
}

}  // namespace vantrel::testing
