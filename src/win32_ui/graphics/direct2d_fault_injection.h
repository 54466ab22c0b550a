// A test seam for the failure Windows reports when the display device is lost or reset
// (D2DERR_RECREATE_TARGET), which Wine never reports: armed on a thread, the next call of the
// chosen kind answers it instead of doing its work. Inert unless a test arms it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace win32_ui::ui::graphics {

// D2DERR_RECREATE_TARGET as an HRESULT (the SDK's macro is unsigned).
inline constexpr HRESULT recreate_target_error = static_cast<HRESULT>(0x8899000CUL);

enum class Direct2dCall : std::uint32_t {
    bind_dc,
    end_draw,
    brush,
    bitmap,
    text_format,
    text_layout,
};

// Arms the next call of this kind on the calling thread to fail.
void inject_recreate_target(Direct2dCall call) noexcept;

// recreate_target_error, once, when the call is armed on this thread (disarming it); S_OK
// otherwise.
HRESULT injected_failure(Direct2dCall call) noexcept;

}  // namespace win32_ui::ui::graphics
