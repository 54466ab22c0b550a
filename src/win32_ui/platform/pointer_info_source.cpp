// The system's pointer information.
#include "win32_ui/platform/pointer_info_source.h"

namespace win32_ui::platform {

namespace {

class SystemPointerInfo final : public PointerInfoSource {
public:
    std::optional<PointerSample> read(std::uint32_t pointer_id) override {
        POINTER_INFO info{};
        if (!GetPointerInfo(pointer_id, &info)) {
            return std::nullopt;
        }
        return pointer_sample_of(info);
    }
};

}  // namespace

PointerSample pointer_sample_of(const POINTER_INFO& info) noexcept {
    PointerSample sample;
    sample.screen_position = info.ptPixelLocation;
    const POINTER_FLAGS flags = info.pointerFlags;
    const struct {
        POINTER_FLAGS flag;
        modern::PointerButtons button;
    } buttons[] = {
        {POINTER_FLAG_FIRSTBUTTON, modern::pointer_button::primary},
        {POINTER_FLAG_SECONDBUTTON, modern::pointer_button::secondary},
        {POINTER_FLAG_THIRDBUTTON, modern::pointer_button::middle},
        {POINTER_FLAG_FOURTHBUTTON, modern::pointer_button::fourth},
        {POINTER_FLAG_FIFTHBUTTON, modern::pointer_button::fifth},
    };
    for (const auto& entry : buttons) {
        if ((flags & entry.flag) != 0) {
            sample.buttons |= entry.button;
        }
    }
    switch (info.pointerType) {
    case PT_TOUCH: sample.device = modern::PointerDevice::touch; break;
    case PT_PEN: sample.device = modern::PointerDevice::pen; break;
    default: sample.device = modern::PointerDevice::mouse; break;
    }
    sample.canceled = (flags & POINTER_FLAG_CANCELED) != 0;
    return sample;
}

PointerInfoSource& system_pointer_info() {
    static SystemPointerInfo source;
    return source;
}

}  // namespace win32_ui::platform
