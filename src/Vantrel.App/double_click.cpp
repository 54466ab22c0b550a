// The pairing of two releases into a double click.
#include "Vantrel.App/double_click.h"

#include <windows.h>

#include <cmath>

namespace vantrel::ui {

bool DoubleClick::completes(std::uintptr_t row, win32_ui::ui::graphics::Point position) {
    const auto now = clock_->now();
    const auto limit = std::chrono::milliseconds(GetDoubleClickTime());
    if (row != 0 && last_row_ == row && now - last_release_ <= limit &&
        std::fabs(position.x - last_position_.x) <= slack && std::fabs(position.y - last_position_.y) <= slack) {
        last_row_ = 0;
        return true;
    }
    last_row_ = row;
    last_release_ = now;
    last_position_ = position;
    return false;
}

}  // namespace vantrel::ui
