// A surface's UI Automation host: it exposes the window and the views of its semantics
// snapshot as elements, answers WM_GETOBJECT, runs the actions clients send to the UI thread,
// and raises the events that changes of the view tree call for.
#pragma once

#include "compat/win32_compat.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "win32_ui/platform/accessibility_host.h"
#include "win32_ui/platform/automation_provider_state.h"
#include "win32_ui/platform/automation_runtime.h"

namespace win32_ui::platform::windows::accessibility {

// Owned by its surface; UI thread only. The state it shares with the providers outlives it as
// long as a client holds one of them.
class SemanticsAutomationHost final : public AccessibilityHost {
public:
    explicit SemanticsAutomationHost(AutomationRuntime& runtime = system_automation_runtime(),
                                     std::chrono::milliseconds action_timeout = default_action_timeout);
    ~SemanticsAutomationHost() override;  // detaches first
    SemanticsAutomationHost(const SemanticsAutomationHost&) = delete;
    SemanticsAutomationHost& operator=(const SemanticsAutomationHost&) = delete;

    void attach(HWND window, modern::ViewRoot& root) override;
    // Tells UI Automation to drop its providers of the window.
    void detach() override;
    void set_metrics(std::uint32_t dpi, float scale, float scroll_offset) override;
    // WM_GETOBJECT for the root (while attached and the runtime is loaded) and the action
    // message.
    std::optional<LRESULT> handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    // Invoked events raised by pointer, keyboard or native input; automation's own are raised
    // by the action that caused them.
    void on_event(const modern::Event& event) override;
    void refresh_and_raise() override;

    // A new provider of the window's element, for in-process clients; null when out of memory.
    IRawElementProviderSimple* root_provider() const;
    const std::shared_ptr<ProviderState>& state() const noexcept { return state_; }

private:
    std::shared_ptr<ProviderState> state_;
};

}  // namespace win32_ui::platform::windows::accessibility
