// Which view of a tree holds the keyboard focus, whether its ring shows, and moving it in tab
// order or in a screen direction.
#pragma once

#include <functional>
#include <vector>

#include "win32_ui/modern/view_events.h"
#include "win32_ui/platform/focus_navigation.h"

namespace win32_ui::modern {

class View;

// Part of the view root, whose root view it always refers to. Holds plain pointers (not
// owned); the root tells it of departing views through forget. UI thread only; the callback
// may re-enter (it moves the Win32 focus), and no state is held across it.
class FocusManager {
public:
    using FocusChanged = std::function<void(View* previous, View* current, FocusOrigin origin)>;

    // False, changing nothing, for null, for a view outside the root's tree and for one that
    // cannot take focus. The ring shows exactly when the origin is the keyboard.
    bool set_focus(View* view, FocusOrigin origin);
    void clear_focus(FocusOrigin origin);
    // Tab order wraps around; a direction takes the best candidate by root position. False when
    // nothing could take the focus.
    bool move_focus(FocusDirection direction, FocusOrigin origin);
    // A different root clears the focus (programmatic); the same root validates.
    void set_root(View* root);
    // Clears the focus (programmatic) of a view that left the tree, cannot take focus any more,
    // or lies under a hidden or collapsed ancestor.
    void validate();
    // The view leaves the tree: it is forgotten without a callback, which could only receive a
    // view that may already be partly destroyed.
    void forget(const View& view) noexcept;

    // One place to send the focus back to, kept until it is restored, replaced, forgotten, or
    // leaves the tree: the view focused now (none: nothing), or the view that keeps its place
    // by what it shows (View::focus_place_keeper), never a view that may be bound to other data
    // by then. The menu bar keeps the way back there while the keyboard visits it.
    void remember_focus();
    void forget_remembered_focus() noexcept { remembered_ = nullptr; }
    View* remembered_focus() const noexcept { return remembered_; }
    // Gives the focus back to the remembered place (View::focus_return_target) as
    // FocusOrigin::returned, and forgets it; false, with the focus unchanged, when nothing is
    // remembered or nothing there can keep the focus now.
    bool restore_focus();

    View* focused() const noexcept { return focused_; }
    bool focus_visible() const noexcept { return focus_visible_; }
    void on_focus_changed(FocusChanged callback) { focus_changed_ = std::move(callback); }

    // The visible, focusable views that are Tab stops, in pre-order; hidden and collapsed
    // subtrees, and those out of the Tab order, are skipped.
    std::vector<View*> collect_focusable() const;

private:
    bool is_in_tree(const View* view) const noexcept;
    bool can_keep_focus(const View& view) const;
    // Gives the focus to a view known to be in the tree and focusable; `origin` tells whether its
    // ring shows (shows_focus_ring).
    bool take_focus(View* view, FocusOrigin origin);
    View* directional_target(FocusDirection direction, const std::vector<View*>& order) const;
    // Gives the focus to the view a stop of the Tab order lands on (View::focus_return_target).
    bool enter(View* stop, FocusOrigin origin);

    View* root_ = nullptr;        // not owned
    View* focused_ = nullptr;     // not owned
    View* remembered_ = nullptr;  // not owned; see remember_focus
    FocusChanged focus_changed_;
    bool focus_visible_ = false;  // the last focus change came from the keyboard
};

}  // namespace win32_ui::modern
