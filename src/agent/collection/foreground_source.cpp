#include "agent/collection/foreground_source.h"

#include <windows.h>

namespace vantrel {

std::uint32_t WindowForegroundSource::foreground_process_id() {
    const HWND window = GetForegroundWindow();
    if (window == nullptr) {
        return 0;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

ForegroundSource& system_foreground_source() {
    // Never destroyed: a worker thread may still use it while the process exits and
    // destroys its statics.
    static WindowForegroundSource* const source = new WindowForegroundSource;
    return *source;
}

}  // namespace vantrel
