// The system's active window.
#include "win32_ui/platform/window_activation.h"

namespace win32_ui::platform {

namespace {

class SystemWindowActivation final : public WindowActivation {
public:
    bool is_active(HWND window) override {
        const HWND active = GetActiveWindow();
        return active != nullptr && active == GetAncestor(window, GA_ROOT);
    }
};

}  // namespace

WindowActivation& system_window_activation() {
    static SystemWindowActivation activation;
    return activation;
}

}  // namespace win32_ui::platform
