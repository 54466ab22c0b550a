#include "agent/host/background_loop_context.h"

#include <iostream>
#include <thread>

#include "agent/identity/agent_log.h"
#include "agent/identity/system_time.h"

namespace vantrel {

const BackgroundLoopContext& BackgroundLoopContext::system() {
    static const BackgroundLoopContext context{
        [](std::chrono::milliseconds duration) {
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + duration);
        },
        precise_system_time_utc_100ns,
        std::cerr,
        log_agent_event,
    };
    return context;
}

bool pause_unless_stopped(const BackgroundLoopContext& context, const std::stop_token& stop, int slices) {
    for (int slice = 0; slice < slices; ++slice) {
        if (stop.stop_requested()) {
            return false;
        }
        context.sleep(pause_slice);
    }
    return !stop.stop_requested();
}

}  // namespace vantrel
