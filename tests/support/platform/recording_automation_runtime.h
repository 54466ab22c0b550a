// A UI Automation runtime for tests: clients listen, and every event raised is written down as
// a line naming the element by its AutomationId ("root" for the window).
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <mutex>
#include <string>
#include <vector>

#include "win32_ui/platform/automation_runtime.h"

namespace vantrel::testing {

// Lines: "property <element> <property id> <old> -> <new>" (texts quoted, booleans as true or
// false), "event <element> <event id>", "structure <element> <change type>". Any thread may
// raise; the test reads on its own thread.
class RecordingAutomationRuntime final : public win32_ui::platform::windows::accessibility::AutomationRuntime {
public:
    bool is_loaded() const override { return true; }
    // Keeps the provider (the last one) and answers 1 for one, 0 for none.
    LRESULT return_raw_element_provider(HWND window, WPARAM wparam, LPARAM lparam,
                                        IRawElementProviderSimple* provider) override;
    // Writes the window down and hands out no provider.
    HRESULT host_provider_from_hwnd(HWND window, IRawElementProviderSimple** provider) override;
    bool clients_are_listening() override;
    HRESULT raise_automation_event(IRawElementProviderSimple* provider, EVENTID event) override;
    HRESULT raise_property_changed(IRawElementProviderSimple* provider, PROPERTYID property, const VARIANT& old_value,
                                   const VARIANT& new_value) override;
    HRESULT raise_structure_changed(IRawElementProviderSimple* provider, StructureChangeType change, int* runtime_id,
                                    int runtime_id_length) override;

    void set_listening(bool listening);
    // The lines since the last call, oldest first.
    std::vector<std::string> take_events();
    // The threads that raised the lines since the last call.
    std::vector<DWORD> take_raising_threads();
    std::vector<HWND> hosted_windows() const;
    Microsoft::WRL::ComPtr<IRawElementProviderSimple> returned_provider() const;

private:
    void record(std::string line);

    mutable std::mutex mutex_;
    bool listening_ = true;
    std::vector<std::string> events_;
    std::vector<DWORD> threads_;
    std::vector<HWND> hosted_;
    Microsoft::WRL::ComPtr<IRawElementProviderSimple> returned_;
};

// The element's AutomationId as UTF-8, "root" for the window's element (which has none), "?"
// when the provider cannot answer.
std::string automation_id_of(IRawElementProviderSimple* provider);
// "true", "7", "0.5" or a quoted UTF-8 text; "empty" for anything else.
std::string describe_variant(const VARIANT& value);

}  // namespace vantrel::testing
