// The recording UI Automation runtime of the provider tests.
#include "support/platform/recording_automation_runtime.h"

#include <sstream>
#include <utility>

#include "base/utf.h"

namespace vantrel::testing {

std::string automation_id_of(IRawElementProviderSimple* provider) {
    VARIANT id;
    VariantInit(&id);
    if (FAILED(provider->GetPropertyValue(UIA_AutomationIdPropertyId, &id))) {
        return "?";
    }
    const std::string text = id.vt == VT_BSTR ? describe_variant(id) : "root";
    VariantClear(&id);
    return text.size() >= 2 && text.front() == '"' ? text.substr(1, text.size() - 2) : text;
}

std::string describe_variant(const VARIANT& value) {
    std::ostringstream text;
    switch (value.vt) {
    case VT_BOOL: text << (value.boolVal != VARIANT_FALSE ? "true" : "false"); break;
    case VT_I4: text << value.lVal; break;
    case VT_R8: text << value.dblVal; break;
    case VT_BSTR:
        text << '"' << utf16_to_utf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal))) << '"';
        break;
    default: text << "empty"; break;
    }
    return text.str();
}

LRESULT RecordingAutomationRuntime::return_raw_element_provider(HWND, WPARAM, LPARAM,
                                                                IRawElementProviderSimple* provider) {
    const std::lock_guard lock(mutex_);
    returned_ = provider;
    return provider != nullptr ? 1 : 0;
}

HRESULT RecordingAutomationRuntime::host_provider_from_hwnd(HWND window, IRawElementProviderSimple** provider) {
    const std::lock_guard lock(mutex_);
    hosted_.push_back(window);
    *provider = nullptr;
    return S_OK;
}

bool RecordingAutomationRuntime::clients_are_listening() {
    const std::lock_guard lock(mutex_);
    return listening_;
}

HRESULT RecordingAutomationRuntime::raise_automation_event(IRawElementProviderSimple* provider, EVENTID event) {
    record("event " + automation_id_of(provider) + " " + std::to_string(event));
    return S_OK;
}

HRESULT RecordingAutomationRuntime::raise_property_changed(IRawElementProviderSimple* provider, PROPERTYID property,
                                                           const VARIANT& old_value, const VARIANT& new_value) {
    record("property " + automation_id_of(provider) + " " + std::to_string(property) + " " +
           describe_variant(old_value) + " -> " + describe_variant(new_value));
    return S_OK;
}

HRESULT RecordingAutomationRuntime::raise_structure_changed(IRawElementProviderSimple* provider,
                                                            StructureChangeType change, int*, int) {
    record("structure " + automation_id_of(provider) + " " + std::to_string(change));
    return S_OK;
}

void RecordingAutomationRuntime::set_listening(bool listening) {
    const std::lock_guard lock(mutex_);
    listening_ = listening;
}

std::vector<std::string> RecordingAutomationRuntime::take_events() {
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

std::vector<DWORD> RecordingAutomationRuntime::take_raising_threads() {
    const std::lock_guard lock(mutex_);
    return std::exchange(threads_, {});
}

std::vector<HWND> RecordingAutomationRuntime::hosted_windows() const {
    const std::lock_guard lock(mutex_);
    return hosted_;
}

Microsoft::WRL::ComPtr<IRawElementProviderSimple> RecordingAutomationRuntime::returned_provider() const {
    const std::lock_guard lock(mutex_);
    return returned_;
}

void RecordingAutomationRuntime::record(std::string line) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(line));
    threads_.push_back(GetCurrentThreadId());
}

}  // namespace vantrel::testing
