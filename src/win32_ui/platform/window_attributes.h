// The Desktop Window Manager attributes every hosted top-level window gets from its palette:
// dark mode, caption, caption-text and border colours, and rounded corners; behind a seam,
// since an attribute a system does not know is refused and Wine applies none.
#pragma once

#include <windows.h>

#include "win32_ui/graphics/palette.h"

namespace win32_ui::platform {

// DwmSetWindowAttribute, DwmFlush, DwmGetWindowAttribute and DwmDefWindowProc. The system one
// by default, a recording fake in tests. The last two answer as a system without them would,
// unless overridden.
class DwmApi {
public:
    virtual ~DwmApi() = default;
    virtual HRESULT set_attribute(HWND window, DWORD attribute, DWORD value) = 0;
    virtual HRESULT flush() = 0;
    // A 4-byte attribute.
    virtual HRESULT get_attribute(HWND, DWORD, DWORD&) { return E_NOTIMPL; }
    // True when the DWM handled the message (its caption buttons); `result` is then its answer.
    virtual bool default_window_procedure(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }
};

// Stateless; lives for the whole process.
DwmApi& system_dwm();

// Dark mode (the pre-20H1 attribute when the current one is refused), caption colour 0, text
// colour 6, border colour 4 and round corners, in that order. False, without touching the
// frame, when every attribute was refused; otherwise, with `reframe`, the frame is recomputed
// and redrawn.
bool apply_window_attributes(HWND window, const ui::graphics::Palette& palette, bool reframe,
                             DwmApi& dwm = system_dwm());

}  // namespace win32_ui::platform
