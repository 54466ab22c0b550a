// The thread's last kind of user input.
#include "win32_ui/platform/input_modality.h"

namespace win32_ui::platform {

namespace {

thread_local InputModality last_modality = InputModality::none;

}  // namespace

void note_input(InputModality modality) noexcept {
    if (modality != InputModality::none) {
        last_modality = modality;
    }
}

InputModality last_input() noexcept {
    return last_modality;
}

InputModality input_modality_of(UINT message) noexcept {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return InputModality::keyboard;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_POINTERDOWN: return InputModality::pointer;
    default: return InputModality::none;
    }
}

modern::FocusOrigin initial_focus_origin() noexcept {
    return last_modality == InputModality::keyboard ? modern::FocusOrigin::keyboard : modern::FocusOrigin::programmatic;
}

}  // namespace win32_ui::platform
