// The interface a view tree calls on the host that owns it (the window's view root, or a
// fake in the tests).
#pragma once

#include "win32_ui/animation/animation_clock.h"
#include "win32_ui/graphics/geometry.h"
#include "win32_ui/modern/view_events.h"

namespace win32_ui::modern {

class View;

// Implemented by the host of one view tree; every view of the tree keeps a plain pointer to
// it (not owned) and calls it on state, layout and semantics changes. UI thread only.
//
// A host that keeps pointers to views (the hover path, the pressed views, the focus) forgets
// a view in view_detached, which every view reports once when it leaves the host. Hosts open
// a RoutingScope around each routing, skip for the rest of that routing the views reported
// meanwhile, and detach their tree (View::attach_host(nullptr)) before destroying it.
class ViewHost {
public:
    virtual ~ViewHost() = default;

    virtual void invalidate_rect(const ui::graphics::Rect& rect) = 0;  // root layout coordinates
    virtual void invalidate() = 0;
    virtual void invalidate_layout() = 0;  // a layout pass, then a repaint
    virtual void semantics_changed() = 0;
    // Routes a command event: tunnel, at target, bubble.
    virtual void dispatch_event(Event& event) = 0;
    virtual ui::animation::AnimationClock* animation_clock() = 0;  // may be null
    // True when the view took the keyboard focus.
    virtual bool request_focus(View* view, FocusOrigin origin) = 0;
    // The view leaves the host: drop every pointer to it without calling it. Called before the
    // view's host changes, and by the view's destructor while it still has a host, when the
    // view may already be partly destroyed: compare the address only.
    virtual void view_detached(const View& view) = 0;
};

}  // namespace win32_ui::modern
