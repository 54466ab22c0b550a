// The UI Automation core functions a surface's provider calls, behind a seam of our own: the
// system's are loaded from uiautomationcore.dll at run time (there is no import library), and
// tests put a recording runtime in their place.
#pragma once

#include "compat/win32_compat.h"

namespace win32_ui::platform::windows::accessibility {

// Any thread may call it; implementations are thread-safe.
class AutomationRuntime {
public:
    virtual ~AutomationRuntime() = default;
    // False when the system's functions could not be loaded: windows then answer no
    // WM_GETOBJECT, and nothing is raised.
    virtual bool is_loaded() const = 0;
    virtual LRESULT return_raw_element_provider(HWND window, WPARAM wparam, LPARAM lparam,
                                                IRawElementProviderSimple* provider) = 0;
    virtual HRESULT host_provider_from_hwnd(HWND window, IRawElementProviderSimple** provider) = 0;
    virtual bool clients_are_listening() = 0;
    virtual HRESULT raise_automation_event(IRawElementProviderSimple* provider, EVENTID event) = 0;
    virtual HRESULT raise_property_changed(IRawElementProviderSimple* provider, PROPERTYID property,
                                           const VARIANT& old_value, const VARIANT& new_value) = 0;
    virtual HRESULT raise_structure_changed(IRawElementProviderSimple* provider, StructureChangeType change,
                                            int* runtime_id, int runtime_id_length) = 0;
};

// uiautomationcore.dll from System32, loaded on first use and kept for the process.
AutomationRuntime& system_automation_runtime();

}  // namespace win32_ui::platform::windows::accessibility
