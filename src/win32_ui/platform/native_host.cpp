// The native host view and its peer hand-offs.
#include "win32_ui/platform/native_host.h"

#include <utility>

#include "win32_ui/graphics/drawable_state.h"
#include "win32_ui/modern/widget.h"

namespace win32_ui::modern {

NativeHost::NativeHost(std::int32_t control_id, ui::graphics::Size size_hint)
    : control_id_(control_id), size_hint_(size_hint) {
    set_focusable(true);
}

NativeHost::~NativeHost() {
    if (peer_) {
        peer_->detach();
    }
}

bool NativeHost::attach(HWND parent, const platform::NativeHostContext& context) {
    return peer_ && peer_->attach(parent, context);
}

void NativeHost::place(const platform::NativeHostPlacement& placement) {
    if (peer_) {
        peer_->place(placement);
    }
}

HWND NativeHost::window() const {
    return peer_ ? peer_->window() : nullptr;
}

bool NativeHost::translate(const platform::NativeNotification& notification, Event& event) {
    if (!peer_) {
        return false;
    }
    event = Event{};
    event.command_id = static_cast<std::uint32_t>(control_id_);
    event.role = static_cast<std::uint32_t>(WidgetRole::edit);
    event.kind = EventKind::invoked;
    event.origin = InputOrigin::native_control;
    event.sender = this;
    return peer_->translate(notification, event);
}

void NativeHost::set_peer(std::unique_ptr<platform::NativeViewPeer> peer) {
    if (peer_) {
        peer_->detach();
    }
    peer_ = std::move(peer);
    notify_semantics_changed();
    invalidate_layout();
}

void NativeHost::release_peer() {
    if (!peer_) {
        return;
    }
    peer_->detach();
    peer_.reset();
    notify_semantics_changed();
}

ui::graphics::Size NativeHost::measure_override(const ui::graphics::SizeConstraints& constraints,
                                                const layout::LayoutContext&) {
    return constraints.constrain(size_hint_);
}

void NativeHost::on_state_changed(DrawableState previous, DrawableState current) {
    if (((previous ^ current) & ui::graphics::drawable_state::enabled) != 0) {
        invalidate_layout();
    }
}

void NativeHost::describe_semantics(Semantics& semantics) const {
    semantics.role = SemanticsRole::native_host;
    semantics.included = true;
    semantics.native = true;
}

HWND native_focus_window(const View* view) {
    const auto* const host = dynamic_cast<const NativeHost*>(view);
    const HWND child = host != nullptr ? host->window() : nullptr;
    if (child == nullptr || !IsWindow(child) || !IsWindowVisible(child) || !IsWindowEnabled(child)) {
        return nullptr;
    }
    return child;
}

}  // namespace win32_ui::modern
