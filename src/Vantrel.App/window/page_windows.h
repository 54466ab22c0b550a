// The list of page windows the desktop program's message loop owns: the main window first,
// then every secondary window in the order it opened, with the callbacks through which the
// windows open pages, hand snapshots and policy lists on, and rebuild each other.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Vantrel.App/window/vantrel_app.h"

namespace vantrel::ui {

// Where the `index`-th window opened after the main one goes (screen pixels): 32 pixels further
// down and right per window than the first position, back to it every fifth window and whenever
// a step would cross the work area's edge. The first position is where the window was made
// (`placed`), moved into the work area as far as the window's size allows.
POINT cascade_position(const RECT& placed, const RECT& work_area, std::size_t index) noexcept;

// Owned by `run` for the whole message loop; windows keep stable addresses while they exist.
// UI thread only.
class PageWindows {
public:
    explicit PageWindows(AppServices services);
    ~PageWindows();  // the callbacks first, then the windows, main window first
    PageWindows(const PageWindows&) = delete;
    PageWindows& operator=(const PageWindows&) = delete;

    // Creates and initialises the main window (page 0) as element 0; false when its native
    // window cannot be made.
    bool open_main(int show_command);
    // Focuses the open window with the request's page key, or opens a new one that starts
    // from the main window's snapshot and policies, cascaded inside its monitor's work area.
    void open_page_window(PageRequest request);
    // Destroys every window but the main one whose native window is gone; keeps the order.
    std::size_t prune_closed_windows();

    const std::vector<std::unique_ptr<VantrelApp>>& windows() const noexcept { return windows_; }

private:
    std::unique_ptr<VantrelApp> create_page_window(PageRequest request, bool is_main);

    AppServices services_;
    std::vector<std::unique_ptr<VantrelApp>> windows_;
};

}  // namespace vantrel::ui
