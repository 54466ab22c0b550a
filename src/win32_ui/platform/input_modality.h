// Whether the user last worked the thread's windows with the keyboard or a pointer, which
// decides whether a focus the program gives on its own (a dialog's or a new window's first
// focus) shows its ring, as Windows decides whether a dialog opens with its focus cues.
#pragma once

#include <windows.h>

#include <cstdint>

#include "win32_ui/modern/view_events.h"

namespace win32_ui::platform {

enum class InputModality : std::uint8_t { none, keyboard, pointer };

// The surfaces note every key press and button press they receive; the modality is the
// thread's, since a key in one window may open the next. UI thread only.
void note_input(InputModality modality) noexcept;
InputModality last_input() noexcept;
// The modality of a window message: keyboard for a key press, pointer for a button press,
// none for everything else.
InputModality input_modality_of(UINT message) noexcept;

// The origin for a focus the program gives on its own: the keyboard's after keyboard input,
// so the ring shows at once; programmatic (no ring until the first key) otherwise.
modern::FocusOrigin initial_focus_origin() noexcept;

}  // namespace win32_ui::platform
