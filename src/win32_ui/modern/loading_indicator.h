// The busy spinner: a ring of twelve dots whose leading dot runs clockwise once every 900 ms
// while the dots behind it shrink and fade.
#pragma once

#include <cstdint>
#include <string>

#include "win32_ui/modern/widget.h"

namespace win32_ui::modern {

// Sits centred in its slot at its size hint. Its label is announced, never drawn. Stopped,
// it keeps its slot but draws nothing and leaves the accessibility tree. Each turn is one
// animation on the host's clock, started by the paint after the previous one ended; without
// a clock, or with animations off, the ring stands still. Owned by its parent group; UI
// thread only.
class LoadingIndicator : public Widget {
public:
    LoadingIndicator(std::wstring label, ui::graphics::Size size_hint);

    // Stopping cancels the turn in progress and resets the phase.
    LoadingIndicator& set_running(bool running);
    bool is_running() const noexcept { return running_; }
    float phase() const noexcept { return phase_; }  // 0..1: where the leading dot is in its turn

protected:
    void draw_content(PaintContext& context) override;
    void describe_semantics(Semantics& semantics) const override;

private:
    void ensure_animation();

    static constexpr std::uint64_t segment_count = 12;
    static constexpr std::uint64_t period_ms = 900;

    std::uint64_t animation_id_ = 0;  // the turn on the clock; 0: none
    float phase_ = 0;
    bool running_ = true;
};

}  // namespace win32_ui::modern
