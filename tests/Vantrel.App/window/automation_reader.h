// Reads a page window's UI Automation elements as a client reads them, through a provider host
// of the window's own kind, in process, for tests of what a screen reader hears.
#pragma once

#include "compat/win32_compat.h"

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Vantrel.App/window/vantrel_app.h"
#include "win32_ui/platform/semantics_automation_host.h"

namespace vantrel::testing {

// An element as a client reads it: its class, control type and name, and its children.
struct AutomationElement {
    std::wstring class_name;
    long control_type = 0;
    std::wstring name;
    std::vector<AutomationElement> children;
};

inline std::wstring automation_text(IRawElementProviderSimple* provider, PROPERTYID id) {
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(provider->GetPropertyValue(id, &value)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
        text = value.bstrVal;
    }
    VariantClear(&value);
    return text;
}

inline long automation_number(IRawElementProviderSimple* provider, PROPERTYID id) {
    VARIANT value;
    VariantInit(&value);
    long number = 0;
    if (SUCCEEDED(provider->GetPropertyValue(id, &value)) && value.vt == VT_I4) {
        number = value.lVal;
    }
    VariantClear(&value);
    return number;
}

inline AutomationElement read_automation_element(IRawElementProviderFragment* fragment) {
    Microsoft::WRL::ComPtr<IRawElementProviderSimple> simple;
    fragment->QueryInterface(IID_PPV_ARGS(&simple));
    AutomationElement element{automation_text(simple.Get(), UIA_ClassNamePropertyId),
                              automation_number(simple.Get(), UIA_ControlTypePropertyId),
                              automation_text(simple.Get(), UIA_NamePropertyId),
                              {}};
    Microsoft::WRL::ComPtr<IRawElementProviderFragment> child;
    fragment->Navigate(NavigateDirection_FirstChild, &child);
    while (child) {
        element.children.push_back(read_automation_element(child.Get()));
        Microsoft::WRL::ComPtr<IRawElementProviderFragment> next;
        child->Navigate(NavigateDirection_NextSibling, &next);
        child = next;
    }
    return element;
}

inline void visit(const AutomationElement& element, const std::function<void(const AutomationElement&)>& see) {
    see(element);
    for (const AutomationElement& child : element.children) {
        visit(child, see);
    }
}

// Installs a provider host in the window's surface, which owns it from then on.
class AutomationReader {
public:
    explicit AutomationReader(ui::VantrelApp& window) {
        auto host = std::make_unique<win32_ui::platform::windows::accessibility::SemanticsAutomationHost>();
        host_ = host.get();
        window.window().host().surface().set_accessibility_host(std::move(host));
    }

    // The window's element with every element below it.
    AutomationElement read() const {
        Microsoft::WRL::ComPtr<IRawElementProviderSimple> root;
        root.Attach(host_->root_provider());
        Microsoft::WRL::ComPtr<IRawElementProviderFragment> fragment;
        EXPECT_EQ(root.As(&fragment), S_OK);
        return fragment ? read_automation_element(fragment.Get()) : AutomationElement{};
    }

private:
    win32_ui::platform::windows::accessibility::SemanticsAutomationHost* host_;  // owned by the surface
};

}  // namespace vantrel::testing
