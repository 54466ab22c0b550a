// The per-thread arming of injected Direct2D failures.
#include "win32_ui/graphics/direct2d_fault_injection.h"

namespace win32_ui::ui::graphics {
namespace {

// One bit per Direct2dCall. A plain integer: thread_local without a destructor is safe on
// every thread, however it ends.
thread_local std::uint32_t armed_calls = 0;

std::uint32_t bit_of(Direct2dCall call) noexcept {
    return 1u << static_cast<std::uint32_t>(call);
}

}  // namespace

void inject_recreate_target(Direct2dCall call) noexcept {
    armed_calls |= bit_of(call);
}

HRESULT injected_failure(Direct2dCall call) noexcept {
    if ((armed_calls & bit_of(call)) == 0) {
        return S_OK;
    }
    armed_calls &= ~bit_of(call);
    return recreate_target_error;
}

}  // namespace win32_ui::ui::graphics
