// Keeps the views that leave their tree while input is being routed alive until the routing
// has returned, so that no frame of it (a group between two children, a widget after its
// handler ran) works on a destroyed view.
#pragma once

#include <memory>

namespace win32_ui::modern {

class View;

// A stack object opened by every routing entry point (the host's dispatch, a view's pointer
// dispatch, handler invocation); scopes nest. While one is open on the thread, views taken out
// of a tree are kept, already detached, and destroyed in the order they were retired when the
// outermost scope closes. The state is per thread: a view tree belongs to its UI thread.
class RoutingScope {
public:
    RoutingScope() noexcept;
    ~RoutingScope();
    RoutingScope(const RoutingScope&) = delete;
    RoutingScope& operator=(const RoutingScope&) = delete;

    static bool active() noexcept;
    // Destroys the view now when no scope is open, else when the outermost scope closes.
    static void retire(std::unique_ptr<View> view);
};

}  // namespace win32_ui::modern
