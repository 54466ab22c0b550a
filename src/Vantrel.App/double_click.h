// Tells a double click on a row from two separate clicks, as the system counts them.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/wait_clock.h"
#include "win32_ui/graphics/geometry.h"

namespace vantrel::ui {

// Two releases on the same row, within the system's double-click time and 8 DIP of each other
// on both axes, make a double click; the row is named by an identity the caller chooses (a
// key, not the view: a view rebound in between never completes one). Owned by its row; UI
// thread only.
class DoubleClick {
public:
    static constexpr float slack = 8;  // DIPs the second release may stray on each axis

    explicit DoubleClick(WaitClock& clock) : clock_(&clock) {}  // not owned; outlives this

    // A release over `row` (not 0) at `position` (DIPs): true when it completes a double click,
    // after which the next release starts a new one.
    bool completes(std::uintptr_t row, win32_ui::ui::graphics::Point position);

private:
    WaitClock* clock_;
    std::uintptr_t last_row_ = 0;  // 0: no release to pair with
    std::chrono::steady_clock::time_point last_release_;
    win32_ui::ui::graphics::Point last_position_;
};

}  // namespace vantrel::ui
