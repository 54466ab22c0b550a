// The per-thread routing depth and the views waiting for the outermost routing to return.
#include "win32_ui/modern/routing_scope.h"

#include <utility>
#include <vector>

#include "win32_ui/modern/view.h"

namespace win32_ui::modern {
namespace {

struct RoutingState {
    int depth = 0;
    std::vector<std::unique_ptr<View>> retired;  // in the order they left their trees
};

thread_local RoutingState routing_state;

}  // namespace

RoutingScope::RoutingScope() noexcept {
    ++routing_state.depth;
}

RoutingScope::~RoutingScope() {
    if (--routing_state.depth > 0) {
        return;
    }
    // A destructor may retire further views; with no scope open they go at once.
    std::vector<std::unique_ptr<View>> retired = std::move(routing_state.retired);
    routing_state.retired.clear();
    for (std::unique_ptr<View>& view : retired) {
        view.reset();
    }
}

bool RoutingScope::active() noexcept {
    return routing_state.depth > 0;
}

void RoutingScope::retire(std::unique_ptr<View> view) {
    if (routing_state.depth > 0 && view) {
        routing_state.retired.push_back(std::move(view));
    }
}

}  // namespace win32_ui::modern
