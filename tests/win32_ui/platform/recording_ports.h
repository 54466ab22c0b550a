// Recording fakes of the window side of a view root: the frame scheduler and the input adapter
// write down every call, and the adapter answers captures as it is told.
#pragma once

#include <cstdint>
#include <vector>

#include "win32_ui/platform/frame_scheduler.h"

namespace win32_ui::platform::testing {

class RecordingFrameScheduler final : public FrameScheduler {
public:
    void invalidate(InvalidationKind kind, const std::optional<ui::graphics::Rect>&) override {
        invalidations.push_back(kind);
    }
    void request_frame() override { ++frame_requests; }

    std::vector<InvalidationKind> invalidations;
    int frame_requests = 0;
};

class RecordingInputAdapter final : public InputAdapter {
public:
    bool capture_pointer(std::uint32_t pointer_id) override {
        captures.push_back(pointer_id);
        return grants_capture;
    }
    void release_pointer(std::uint32_t pointer_id) override { releases.push_back(pointer_id); }

    bool grants_capture = true;
    std::vector<std::uint32_t> captures;
    std::vector<std::uint32_t> releases;
};

}  // namespace win32_ui::platform::testing
