// The surface's UI Automation host: binding, WM_GETOBJECT, the action message and events.
#include "win32_ui/platform/semantics_automation_host.h"

#include <wrl/client.h>

#include "win32_ui/modern/view.h"
#include "win32_ui/platform/automation_provider.h"
#include "win32_ui/platform/view_root.h"

namespace win32_ui::platform::windows::accessibility {

SemanticsAutomationHost::SemanticsAutomationHost(AutomationRuntime& runtime, std::chrono::milliseconds action_timeout)
    : state_(std::make_shared<ProviderState>(runtime, action_timeout)) {}

SemanticsAutomationHost::~SemanticsAutomationHost() {
    detach();
}

void SemanticsAutomationHost::attach(HWND window, modern::ViewRoot& root) {
    detach();
    if (window == nullptr || !IsWindow(window)) {
        return;
    }
    state_->attach(window, root);
    refresh_and_raise();
}

void SemanticsAutomationHost::detach() {
    if (HWND window = state_->detach(); window != nullptr && state_->runtime().is_loaded()) {
        state_->runtime().return_raw_element_provider(window, 0, 0, nullptr);
    }
}

void SemanticsAutomationHost::set_metrics(std::uint32_t dpi, float scale, float scroll_offset) {
    if (state_->set_metrics(dpi, scale, scroll_offset)) {
        raise_automation_event(state_, 0, UIA_LayoutInvalidatedEventId);
    }
}

std::optional<LRESULT> SemanticsAutomationHost::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_GETOBJECT && static_cast<LONG>(lparam) == UiaRootObjectId) {
        const ProviderReading reading = state_->read();
        if (!reading.alive || !state_->runtime().is_loaded()) {
            return std::nullopt;
        }
        Microsoft::WRL::ComPtr<IRawElementProviderSimple> root;
        root.Attach(root_provider());
        return state_->runtime().return_raw_element_provider(reading.window, wparam, lparam, root.Get());
    }
    if (const UINT action = action_message(); action != 0 && message == action) {
        const std::shared_ptr<ActionCall> call = state_->run_pending_call(static_cast<std::uint64_t>(wparam));
        if (call && call->posted) {
            raise_action_outcome(state_, *call);  // no client waits to raise it
        }
        return call && call->result ? 1 : 0;
    }
    return std::nullopt;
}

void SemanticsAutomationHost::on_event(const modern::Event& event) {
    if (event.sender != nullptr && event.kind == modern::EventKind::invoked &&
        event.origin != modern::InputOrigin::accessibility) {
        raise_automation_event(state_, event.sender->id(), UIA_Invoke_InvokedEventId);
    }
}

void SemanticsAutomationHost::refresh_and_raise() {
    raise_automation_changes(state_, state_->refresh());
}

IRawElementProviderSimple* SemanticsAutomationHost::root_provider() const {
    return make_element_provider(state_, 0);
}

}  // namespace win32_ui::platform::windows::accessibility
