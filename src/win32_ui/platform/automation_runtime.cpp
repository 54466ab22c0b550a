// The system's UI Automation core functions, loaded from System32 once per process.
#include "win32_ui/platform/automation_runtime.h"

namespace win32_ui::platform::windows::accessibility {
namespace {

template <typename Function>
bool load(HMODULE module, const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

// Immutable after construction. The module is never freed: providers handed to clients may
// call into it until the process ends.
class SystemAutomationRuntime final : public AutomationRuntime {
public:
    SystemAutomationRuntime() {
        HMODULE module = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        loaded_ = module != nullptr && load(module, "UiaReturnRawElementProvider", return_raw_) &&
                  load(module, "UiaHostProviderFromHwnd", host_from_hwnd_) &&
                  load(module, "UiaClientsAreListening", listening_) &&
                  load(module, "UiaRaiseAutomationEvent", raise_event_) &&
                  load(module, "UiaRaiseAutomationPropertyChangedEvent", raise_property_) &&
                  load(module, "UiaRaiseStructureChangedEvent", raise_structure_);
    }

    bool is_loaded() const override { return loaded_; }

    LRESULT return_raw_element_provider(HWND window, WPARAM wparam, LPARAM lparam,
                                        IRawElementProviderSimple* provider) override {
        return loaded_ ? return_raw_(window, wparam, lparam, provider) : 0;
    }
    HRESULT host_provider_from_hwnd(HWND window, IRawElementProviderSimple** provider) override {
        return loaded_ ? host_from_hwnd_(window, provider) : E_NOTIMPL;
    }
    bool clients_are_listening() override { return loaded_ && listening_() != FALSE; }
    HRESULT raise_automation_event(IRawElementProviderSimple* provider, EVENTID event) override {
        return loaded_ ? raise_event_(provider, event) : E_NOTIMPL;
    }
    HRESULT raise_property_changed(IRawElementProviderSimple* provider, PROPERTYID property, const VARIANT& old_value,
                                   const VARIANT& new_value) override {
        return loaded_ ? raise_property_(provider, property, old_value, new_value) : E_NOTIMPL;
    }
    HRESULT raise_structure_changed(IRawElementProviderSimple* provider, StructureChangeType change, int* runtime_id,
                                    int runtime_id_length) override {
        return loaded_ ? raise_structure_(provider, change, runtime_id, runtime_id_length) : E_NOTIMPL;
    }

private:
    bool loaded_ = false;
    decltype(UiaReturnRawElementProvider)* return_raw_ = nullptr;
    decltype(UiaHostProviderFromHwnd)* host_from_hwnd_ = nullptr;
    decltype(UiaClientsAreListening)* listening_ = nullptr;
    decltype(UiaRaiseAutomationEvent)* raise_event_ = nullptr;
    decltype(UiaRaiseAutomationPropertyChangedEvent)* raise_property_ = nullptr;
    decltype(UiaRaiseStructureChangedEvent)* raise_structure_ = nullptr;
};

}  // namespace

AutomationRuntime& system_automation_runtime() {
    static SystemAutomationRuntime runtime;
    return runtime;
}

}  // namespace win32_ui::platform::windows::accessibility
