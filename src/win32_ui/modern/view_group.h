// The view that owns children: it attaches them to its host and layout chain, paints them,
// hit-tests them top-most first and routes pointer input to them with per-pointer capture and
// interception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "win32_ui/modern/view.h"

namespace win32_ui::modern {

// Children are owned and kept in drawing order (the last on top). A pointer that went down on
// a child stays with that child until it goes up or is cancelled, unless the group takes the
// gesture over in intercept_pointer and no descendant asked it not to. A plain group lays out
// nothing: the panels derived from it do. UI thread only.
class ViewGroup : public View {
public:
    ViewGroup() = default;
    ~ViewGroup() override;  // destroys the children first to last

    // Throws std::invalid_argument for a null view or one that already has a parent; the
    // group is then unchanged.
    View* add_child(std::unique_ptr<View> child);
    // Detaches every child, forgets the captures, then destroys the children first to last
    // (after the routing in progress, when one is).
    void clear_children();
    std::size_t child_count() const noexcept { return children_.size(); }
    View* child_at(std::size_t index) const noexcept;  // null out of range
    void for_each_child(const std::function<void(View&)>& visit) const override;

    // Whether the view holds the capture of any pointer.
    bool has_capture(const View* view) const noexcept;
    void release_capture(std::uint32_t pointer_id) noexcept;

    void request_disallow_intercept(bool disallow) override;
    bool hit_test(ui::graphics::Point position, HitTestResult& result) override;
    bool dispatch_pointer_event(PointerEvent& event) override;

protected:
    const std::vector<std::unique_ptr<View>>& children() const noexcept { return children_; }
    // Appends the child on top and takes it from `child`; the checks and failures of add_child.
    View* attach_child(std::unique_ptr<View>& child);
    // Asked before a pointer event reaches a child (on a copy of it); true takes the gesture
    // over from the child.
    virtual bool intercept_pointer(PointerEvent& event);
    // Called by clear_children once the children are gone, for state kept per child.
    virtual void on_children_cleared();
    void draw_children(PaintContext& context) override;
    bool paints_outside_bounds() const override;

private:
    bool handle_down_in_children(PointerEvent& event);
    // Releases the pointer's capture; with none left, ancestors may intercept again.
    void end_capture(std::uint32_t pointer_id) noexcept;

    std::vector<std::unique_ptr<View>> children_;
    std::unordered_map<std::uint32_t, View*> captures_;  // pointer id to the child that took its down; not owned
    bool disallow_intercept_ = false;
};

}  // namespace win32_ui::modern
