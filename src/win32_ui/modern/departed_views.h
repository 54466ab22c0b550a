// The views that left a host's tree while the host was routing input, so that the frames of
// that routing still holding their addresses skip them instead of calling into them.
#pragma once

#include <unordered_set>

#include "win32_ui/modern/routing_scope.h"

namespace win32_ui::modern {

class View;

// Owned by a view tree's host, which opens a `Routing` in each of its routing entry points and
// passes on every view_detached. UI thread only.
class DepartedViews {
public:
    // One routing of the host; routings nest. When the outermost one closes, the departed views
    // are forgotten and then, as its routing scope closes, destroyed.
    class Routing {
    public:
        explicit Routing(DepartedViews& views) noexcept : views_(views) { ++views_.depth_; }
        ~Routing() {
            if (--views_.depth_ == 0) {
                views_.views_.clear();
            }
        }
        Routing(const Routing&) = delete;
        Routing& operator=(const Routing&) = delete;

    private:
        RoutingScope scope_;  // closes after the set is cleared: the views go last
        DepartedViews& views_;
    };

    bool routing() const noexcept { return depth_ > 0; }
    // Remembered only while a routing is open: afterwards no frame holds the address.
    void note(const View& view) {
        if (routing()) {
            views_.insert(&view);
        }
    }
    bool contains(const View* view) const { return views_.contains(view); }

private:
    int depth_ = 0;
    std::unordered_set<const View*> views_;  // addresses only
};

}  // namespace win32_ui::modern
