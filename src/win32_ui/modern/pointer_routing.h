// Hover, press and capture per pointer for the host of one view tree, and the routing of
// pointer events through that tree: the one set of rules the window's view root and the
// tests' view host share.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "win32_ui/modern/departed_views.h"
#include "win32_ui/modern/view.h"
#include "win32_ui/modern/view_events.h"

namespace win32_ui::modern {

// The view and its ancestors, the view first: the order in which routing walks outward.
std::vector<View*> path_to_root(View* view);

// Holds a pointer for the view tree while a view keeps the press it took (the window's mouse
// capture). Implemented by the window surface. UI thread only.
class PointerCapture {
public:
    virtual ~PointerCapture() = default;
    // True when the window now holds the pointer for the tree.
    virtual bool capture_pointer(std::uint32_t pointer_id) = 0;
    virtual void release_pointer(std::uint32_t pointer_id) = 0;
};

// Owned by the host of a view tree, which opens the routing scope around each route call,
// keeps the set of views that left the tree during the current routing (skipped here for the
// rest of it) and passes on every view_detached. Holds plain pointers to views (not owned).
// UI thread only.
class PointerRouting {
public:
    // The departed views belong to the host and outlive this.
    explicit PointerRouting(const DepartedViews& departed) noexcept : departed_(departed) {}
    PointerRouting(const PointerRouting&) = delete;
    PointerRouting& operator=(const PointerRouting&) = delete;

    // Down, move, up and cancel go to the root view (groups keep the pressed child); a down
    // that a view takes captures the pointer. Moves update the hover path and, while nothing
    // is pressed, go to the innermost hovered view only; touch has no hover. Wheel and context
    // requests go from the innermost view outward; a keyboard context request starts at the
    // event's target when it has one.
    void route(View& root, PointerEvent& event);

    View* hovered_view(std::uint32_t pointer_id) const;             // the innermost of the hover path
    std::vector<View*> hover_path(std::uint32_t pointer_id) const;  // root first
    View* pressed_view(std::uint32_t pointer_id) const;
    bool is_pressed(std::uint32_t pointer_id) const { return pressed_view(pointer_id) != nullptr; }
    bool has_captured(std::uint32_t pointer_id) const { return captured_.contains(pointer_id); }

    // Not owned; may be null. A new one first forgets every pointer (releasing the captures
    // through the old one).
    void set_capture(PointerCapture* capture);
    // Forgets every pointer without sending leaves and releases the captures.
    void clear();

    // Drops the view, and the hover path beyond it, and the presses it held, without calling
    // it. Answers the pointers whose press it held: the host hands them to release_captures
    // once it has forgotten the view everywhere else, since releasing may reach the window,
    // which can send messages back.
    std::vector<std::uint32_t> forget(const View& view);
    void release_captures(const std::vector<std::uint32_t>& pointer_ids);

private:
    bool departed(const View* view) const { return departed_.contains(view); }
    void route_press(View& root, PointerEvent& event);
    void release_pointer(std::uint32_t pointer_id);
    void update_hover(View& root, PointerEvent& event, bool deliver);
    void send_hover_change(View* view, const PointerEvent& event, PointerAction action);
    void clear_hover(const PointerEvent& event);
    void route_wheel(View& root, PointerEvent& event);
    void route_context_request(View& root, PointerEvent& event);
    // Offers the event to each view in turn, skipping departed ones, until one handles it.
    template <typename Deliver>
    void offer_along(const std::vector<View*>& views, PointerEvent& event, Deliver deliver);

    const DepartedViews& departed_;      // the host's
    PointerCapture* capture_ = nullptr;  // not owned
    std::unordered_map<std::uint32_t, View*> press_targets_;
    std::unordered_map<std::uint32_t, std::vector<View*>> hover_paths_;  // root first
    std::unordered_set<std::uint32_t> captured_;                         // ids the capture holds for us
};

}  // namespace win32_ui::modern
