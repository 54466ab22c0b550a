// The element provider: one COM object per element handed out, answering the fragment,
// fragment-root, host-override and pattern interfaces from a reading of the shared state, and
// carrying actions to the UI thread.
#include "win32_ui/platform/automation_provider.h"

#include <wrl/client.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "win32_ui/platform/swallowed_exceptions.h"

namespace win32_ui::platform::windows::accessibility {

using Microsoft::WRL::ComPtr;
namespace semantics_action = modern::semantics_action;

namespace {

// The boundary of every COM method: nothing escapes to the client.
template <typename Body>
HRESULT guarded(const Body& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        count_swallowed_exception();
        return E_FAIL;
    }
}

HRESULT set_bool(VARIANT& variant, bool value) {
    variant.vt = VT_BOOL;
    variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT set_int(VARIANT& variant, std::int32_t value) {
    variant.vt = VT_I4;
    variant.lVal = value;
    return S_OK;
}

HRESULT set_text(VARIANT& variant, const std::wstring& text) {
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    variant.vt = VT_BSTR;
    variant.bstrVal = copy;
    return S_OK;
}

bool intersects(const UiaRect& a, const UiaRect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.left < b.left + b.width &&
           b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;
}

constexpr wchar_t framework_id[] = L"win32-ui";

// Short-lived: made for every element handed out and freed with its last reference. Any
// thread may call it; it reads the shared state through readings and never touches views.
class Provider final : public IRawElementProviderSimple,
                       public IRawElementProviderFragment,
                       public IRawElementProviderFragmentRoot,
                       public IRawElementProviderHwndOverride,
                       public IInvokeProvider,
                       public IToggleProvider,
                       public IExpandCollapseProvider,
                       public IRangeValueProvider,
                       public IValueProvider {
public:
    Provider(std::shared_ptr<ProviderState> state, std::uint64_t element_id) noexcept
        : state_(std::move(state)), element_id_(element_id) {}
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
        if (object == nullptr) {
            return E_INVALIDARG;
        }
        *object = interface_for(iid);
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const long remaining = --references_;
        if (remaining == 0) {
            delete this;
        }
        return static_cast<ULONG>(remaining);
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) noexcept override {
        return read_element(options, [&](const ProviderReading& reading) {
            const AutomationNode* node = reading.node(element_id_);
            int bits = ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading;
            if (node != nullptr && node->native_window != nullptr) {
                bits |= ProviderOptions_OverrideProvider;
            }
            *options = static_cast<ProviderOptions>(bits);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** provider) noexcept override {
        return read_element(provider, [&](const ProviderReading& reading) {
            const AutomationNode* node = reading.node(element_id_);
            if (node != nullptr && supports_pattern(node->semantics, pattern)) {
                *provider = pattern_interface(pattern);
                AddRef();
            }
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) noexcept override {
        if (value != nullptr) {
            VariantInit(value);
        }
        return read_element(value, [&](const ProviderReading& reading) {
            const AutomationNode* node = reading.node(element_id_);
            return node != nullptr ? node_property(reading, *node, property, *value)
                                   : root_property(reading, property, *value);
        });
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) noexcept override {
        return read_element(host, [&](const ProviderReading& reading) {
            const AutomationNode* node = reading.node(element_id_);
            HWND window = node != nullptr ? node->native_window : reading.window;
            return window != nullptr ? state_->runtime().host_provider_from_hwnd(window, host) : S_OK;
        });
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                       IRawElementProviderFragment** element) noexcept override {
        return read_element(element, [&](const ProviderReading& reading) {
            return hand_out(navigate(reading, element_id_, direction), element);
        });
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtime_id) noexcept override {
        return read_element(runtime_id, [&](const ProviderReading&) {
            return element_id_ == 0 ? S_OK : make_runtime_id(runtime_id);  // the window has its own
        });
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* bounds) noexcept override {
        if (bounds != nullptr) {
            *bounds = {};
        }
        return read_element(bounds, [&](const ProviderReading& reading) {
            *bounds = screen_bounds(reading, element_id_);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** roots) noexcept override {
        return read_element(roots, [](const ProviderReading&) { return S_OK; });
    }
    HRESULT STDMETHODCALLTYPE SetFocus() noexcept override {
        if (element_id_ != 0) {
            return perform_action(semantics_action::focus);
        }
        return guarded([&] {
            if (!state_->read().is_available(0)) {
                return UIA_E_ELEMENTNOTAVAILABLE;
            }
            ActionCall call{0, {semantics_action::focus, 0, {}}, false, {}, false};
            return state_->invoke_on_ui_thread(call) ? S_OK : E_FAIL;
        });
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** root) noexcept override {
        return read_element(root, [&](const ProviderReading&) { return hand_out(std::uint64_t{0}, root); });
    }

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                       IRawElementProviderFragment** element) noexcept override {
        return read_root(element,
                         [&](const ProviderReading& reading) { return hand_out(element_at(reading, x, y), element); });
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** element) noexcept override {
        return read_root(element, [&](const ProviderReading& reading) {
            const std::uint64_t focused = find_focused_id(*reading.tree);
            return focused != 0 ? hand_out(focused, element) : S_OK;
        });
    }

    // IRawElementProviderHwndOverride
    HRESULT STDMETHODCALLTYPE GetOverrideProviderForHwnd(HWND window,
                                                         IRawElementProviderSimple** element) noexcept override {
        return read_root(element, [&](const ProviderReading& reading) {
            for (const std::uint64_t id : reading.tree->top_level_ids) {
                if (const std::optional<std::uint64_t> found = node_hosting(*reading.tree, id, window)) {
                    return hand_out(found, element);
                }
            }
            return S_OK;
        });
    }

    // The patterns' actions.
    HRESULT STDMETHODCALLTYPE Invoke() noexcept override { return perform_action(semantics_action::invoke); }
    HRESULT STDMETHODCALLTYPE Toggle() noexcept override { return perform_action(semantics_action::toggle); }
    HRESULT STDMETHODCALLTYPE Expand() noexcept override { return perform_action(semantics_action::expand); }
    HRESULT STDMETHODCALLTYPE Collapse() noexcept override { return perform_action(semantics_action::collapse); }
    HRESULT STDMETHODCALLTYPE SetValue(double value) noexcept override {
        return perform_action(semantics_action::set_range_value, value);
    }
    HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR text) noexcept override {
        if (text == nullptr) {
            return E_INVALIDARG;
        }
        return guarded([&] { return perform_action(semantics_action::set_value, 0, std::wstring(text)); });
    }

    // The patterns' reads.
    HRESULT STDMETHODCALLTYPE get_ToggleState(ToggleState* state) noexcept override {
        return read_node(state, [&](const modern::Semantics& semantics) {
            if (!semantics.toggle_state) {
                return UIA_E_NOTSUPPORTED;
            }
            *state = *semantics.toggle_state ? ToggleState_On : ToggleState_Off;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(ExpandCollapseState* state) noexcept override {
        return read_node(state, [&](const modern::Semantics& semantics) {
            if (!semantics.expanded) {
                return UIA_E_NOTSUPPORTED;
            }
            *state = *semantics.expanded ? ExpandCollapseState_Expanded : ExpandCollapseState_Collapsed;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Value(double* value) noexcept override {
        return read_range(value, [](const modern::Semantics& semantics) { return semantics.range_value; });
    }
    HRESULT STDMETHODCALLTYPE get_Maximum(double* value) noexcept override {
        return read_range(value, [](const modern::Semantics& semantics) { return semantics.range_maximum; });
    }
    HRESULT STDMETHODCALLTYPE get_Minimum(double* value) noexcept override {
        return read_range(value, [](const modern::Semantics& semantics) { return semantics.range_minimum; });
    }
    HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) noexcept override {
        return read_range(value, [](const modern::Semantics& semantics) { return semantics.range_step; });
    }
    HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) noexcept override {
        return read_range(value, [](const modern::Semantics& semantics) {
            return semantics.range_step > 0 ? semantics.range_step * 10 : 0.0;
        });
    }
    // Both the Value and the RangeValue pattern's.
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) noexcept override {
        return read_node(read_only, [&](const modern::Semantics& semantics) {
            *read_only = is_read_only(semantics) ? TRUE : FALSE;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) noexcept override {
        return read_node(value, [&](const modern::Semantics& semantics) {
            *value = SysAllocStringLen(semantics.value.data(), static_cast<UINT>(semantics.value.size()));
            return *value != nullptr ? S_OK : E_OUTOFMEMORY;
        });
    }

private:
    ~Provider() = default;

    void* interface_for(REFIID iid) {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
            return static_cast<IRawElementProviderSimple*>(this);
        }
        if (iid == __uuidof(IRawElementProviderFragment)) {
            return static_cast<IRawElementProviderFragment*>(this);
        }
        if (element_id_ == 0 && iid == __uuidof(IRawElementProviderFragmentRoot)) {
            return static_cast<IRawElementProviderFragmentRoot*>(this);
        }
        if (element_id_ == 0 && iid == __uuidof(IRawElementProviderHwndOverride)) {
            return static_cast<IRawElementProviderHwndOverride*>(this);
        }
        if (iid == __uuidof(IInvokeProvider)) {
            return static_cast<IInvokeProvider*>(this);
        }
        if (iid == __uuidof(IToggleProvider)) {
            return static_cast<IToggleProvider*>(this);
        }
        if (iid == __uuidof(IExpandCollapseProvider)) {
            return static_cast<IExpandCollapseProvider*>(this);
        }
        if (iid == __uuidof(IRangeValueProvider)) {
            return static_cast<IRangeValueProvider*>(this);
        }
        if (iid == __uuidof(IValueProvider)) {
            return static_cast<IValueProvider*>(this);
        }
        return nullptr;
    }

    IUnknown* pattern_interface(PATTERNID pattern) {
        switch (pattern) {
        case UIA_InvokePatternId: return static_cast<IInvokeProvider*>(this);
        case UIA_TogglePatternId: return static_cast<IToggleProvider*>(this);
        case UIA_ExpandCollapsePatternId: return static_cast<IExpandCollapseProvider*>(this);
        case UIA_RangeValuePatternId: return static_cast<IRangeValueProvider*>(this);
        default: return static_cast<IValueProvider*>(this);
        }
    }

    // Clears the out pointer, refuses a null one, and runs `body` on a reading in which the
    // element is available.
    template <typename Out, typename Body>
    HRESULT read_element(Out* out, const Body& body) {
        if (out == nullptr) {
            return E_INVALIDARG;
        }
        if constexpr (std::is_pointer_v<Out>) {
            *out = nullptr;
        }
        return guarded([&] {
            const ProviderReading reading = state_->read();
            return reading.is_available(element_id_) ? body(reading) : UIA_E_ELEMENTNOTAVAILABLE;
        });
    }

    // The same for the methods only the window's element has.
    template <typename Out, typename Body>
    HRESULT read_root(Out* out, const Body& body) {
        if (element_id_ != 0) {
            if (out != nullptr) {
                *out = nullptr;
            }
            return E_NOINTERFACE;
        }
        return read_element(out, body);
    }

    // The pattern reads: on the node's semantics; the window's element has none.
    template <typename Out, typename Body>
    HRESULT read_node(Out* out, const Body& body) {
        if (out == nullptr) {
            return E_INVALIDARG;
        }
        return guarded([&] {
            const ProviderReading reading = state_->read();
            const AutomationNode* node = reading.node(element_id_);
            return node != nullptr ? body(node->semantics) : UIA_E_ELEMENTNOTAVAILABLE;
        });
    }

    template <typename Field>
    HRESULT read_range(double* value, const Field& field) {
        return read_node(value, [&](const modern::Semantics& semantics) {
            if (!semantics.has_range) {
                return UIA_E_NOTSUPPORTED;
            }
            *value = field(semantics);
            return S_OK;
        });
    }

    // A new provider of the element, as the interface asked for; nothing gives null.
    template <typename Interface>
    HRESULT hand_out(std::optional<std::uint64_t> element_id, Interface** out) {
        if (!element_id) {
            return S_OK;
        }
        auto* provider = new (std::nothrow) Provider(state_, *element_id);
        if (provider == nullptr) {
            return E_OUTOFMEMORY;
        }
        *out = static_cast<Interface*>(provider);
        return S_OK;
    }

    static std::optional<std::uint64_t> node_hosting(const AutomationTree& tree, std::uint64_t id, HWND window) {
        const AutomationNode* node = tree.find(id);
        if (node == nullptr) {
            return std::nullopt;
        }
        if (node->native_window == window) {
            return id;
        }
        for (const std::uint64_t child : node->child_ids) {
            if (const std::optional<std::uint64_t> found = node_hosting(tree, child, window)) {
                return found;
            }
        }
        return std::nullopt;
    }

    HRESULT make_runtime_id(SAFEARRAY** runtime_id) const {
        SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 3);
        if (array == nullptr) {
            return E_OUTOFMEMORY;
        }
        const std::array<std::int32_t, 3> values = runtime_id_of(element_id_);
        for (LONG index = 0; index < 3; ++index) {
            LONG value = values[static_cast<std::size_t>(index)];
            if (const HRESULT result = SafeArrayPutElement(array, &index, &value); FAILED(result)) {
                SafeArrayDestroy(array);
                return result;
            }
        }
        *runtime_id = array;
        return S_OK;
    }

    static HRESULT node_property(const ProviderReading& reading, const AutomationNode& node, PROPERTYID property,
                                 VARIANT& value) {
        const modern::Semantics& semantics = node.semantics;
        switch (property) {
        case UIA_ControlTypePropertyId: return set_int(value, role_control_type(semantics.role));
        case UIA_NamePropertyId: return set_text(value, semantics.name);
        case UIA_HasKeyboardFocusPropertyId: return set_bool(value, semantics.focused);
        case UIA_IsKeyboardFocusablePropertyId: return set_bool(value, semantics.focusable);
        case UIA_IsEnabledPropertyId: return set_bool(value, semantics.enabled);
        case UIA_AutomationIdPropertyId: return set_text(value, L"semantics-" + std::to_wstring(node.id));
        case UIA_ClassNamePropertyId: return set_text(value, role_class_name(semantics.role));
        case UIA_HelpTextPropertyId: return set_text(value, semantics.help_text);
        case UIA_IsControlElementPropertyId:
        case UIA_IsContentElementPropertyId: return set_bool(value, true);
        case UIA_NativeWindowHandlePropertyId:
            return node.native_window != nullptr
                       ? set_int(value, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(node.native_window)))
                       : S_OK;
        case UIA_IsOffscreenPropertyId: {
            const UiaRect client = screen_bounds(reading, 0);
            return set_bool(value, !intersects(screen_bounds(reading, node.id), client));
        }
        case UIA_FrameworkIdPropertyId: return set_text(value, framework_id);
        case UIA_ExpandCollapseExpandCollapseStatePropertyId:
            return semantics.expanded ? set_int(value, *semantics.expanded ? ExpandCollapseState_Expanded
                                                                           : ExpandCollapseState_Collapsed)
                                      : S_OK;
        default: return S_OK;
        }
    }

    static HRESULT root_property(const ProviderReading& reading, PROPERTYID property, VARIANT& value) {
        HWND window = reading.window;
        switch (property) {
        case UIA_ControlTypePropertyId: return set_int(value, UIA_PaneControlTypeId);
        case UIA_NamePropertyId: {
            wchar_t title[513] = {};
            const int length = GetWindowTextW(window, title, 513);
            return set_text(value, std::wstring(title, static_cast<std::size_t>(std::max(length, 0))));
        }
        case UIA_HasKeyboardFocusPropertyId: {
            GUITHREADINFO info{};
            info.cbSize = sizeof(info);
            const bool focused = GetGUIThreadInfo(reading.ui_thread, &info) && info.hwndFocus != nullptr &&
                                 (info.hwndFocus == window || IsChild(window, info.hwndFocus));
            return set_bool(value, focused);
        }
        case UIA_IsKeyboardFocusablePropertyId:
        case UIA_IsControlElementPropertyId:
        case UIA_IsContentElementPropertyId: return set_bool(value, true);
        case UIA_IsEnabledPropertyId: return set_bool(value, IsWindowEnabled(window) != FALSE);
        case UIA_ClassNamePropertyId: return set_text(value, L"win32_ui.Surface");
        case UIA_IsOffscreenPropertyId: return set_bool(value, IsWindowVisible(window) == FALSE);
        case UIA_FrameworkIdPropertyId: return set_text(value, framework_id);
        default: return S_OK;
        }
    }

    // Checks the element, then runs the action on the UI thread and raises what it changed.
    HRESULT perform_action(modern::SemanticsActions action, double value = 0, std::wstring text = {}) {
        return guarded([&] {
            std::optional<modern::Semantics> semantics;
            {
                const ProviderReading reading = state_->read();
                if (const AutomationNode* node = reading.node(element_id_)) {
                    semantics = node->semantics;
                }
            }
            if (!semantics) {
                return UIA_E_ELEMENTNOTAVAILABLE;
            }
            if (!semantics->enabled) {
                return UIA_E_ELEMENTNOTENABLED;
            }
            if (!semantics->has_action(action)) {
                return UIA_E_NOTSUPPORTED;
            }
            ActionCall call{element_id_, {action, value, std::move(text)}, false, {}, false};
            if (action == semantics_action::invoke) {
                // A client never waits for what an invoke starts (it may open a modal box); the
                // UI thread raises Invoked when it runs.
                return state_->post_to_ui_thread(std::move(call)) ? S_OK : UIA_E_INVALIDOPERATION;
            }
            if (!state_->invoke_on_ui_thread(call)) {
                return UIA_E_INVALIDOPERATION;
            }
            raise_action_outcome(state_, call);
            return S_OK;
        });
    }

    std::atomic<long> references_{1};
    std::shared_ptr<ProviderState> state_;
    const std::uint64_t element_id_;  // 0: the window
};

// A provider of an element that is available now; null otherwise.
ComPtr<IRawElementProviderSimple> available_provider(const std::shared_ptr<ProviderState>& state,
                                                     std::uint64_t element_id) {
    ComPtr<IRawElementProviderSimple> provider;
    if (state->read().is_available(element_id)) {
        provider.Attach(make_element_provider(state, element_id));
    }
    return provider;
}

void raise_property_change(const std::shared_ptr<ProviderState>& state, const PropertyChange& change) {
    const ComPtr<IRawElementProviderSimple> provider = available_provider(state, change.element_id);
    if (provider == nullptr) {
        return;
    }
    VARIANT old_value;
    VARIANT new_value;
    const bool converted = to_variant(change.old_value, old_value);
    if (converted && to_variant(change.new_value, new_value)) {
        state->runtime().raise_property_changed(provider.Get(), change.property_id, old_value, new_value);
        VariantClear(&new_value);
    }
    VariantClear(&old_value);
}

}  // namespace

IRawElementProviderSimple* make_element_provider(std::shared_ptr<ProviderState> state,
                                                 std::uint64_t element_id) noexcept {
    return new (std::nothrow) Provider(std::move(state), element_id);
}

void raise_automation_changes(const std::shared_ptr<ProviderState>& state, const AutomationChangeSet& changes) {
    AutomationRuntime& runtime = state->runtime();
    if (!changes.has_changes || !runtime.clients_are_listening()) {
        return;
    }
    for (const PropertyChange& change : changes.property_changes) {
        raise_property_change(state, change);
    }
    if (changes.structure_changed) {
        if (const ComPtr<IRawElementProviderSimple> root = available_provider(state, 0)) {
            runtime.raise_structure_changed(root.Get(), StructureChangeType_ChildrenInvalidated, nullptr, 0);
        }
    }
    if (changes.layout_changed) {
        if (const ComPtr<IRawElementProviderSimple> root = available_provider(state, 0)) {
            runtime.raise_automation_event(root.Get(), UIA_LayoutInvalidatedEventId);
        }
    }
    if (changes.new_focus_id != changes.old_focus_id && changes.new_focus_id != 0) {
        if (const ComPtr<IRawElementProviderSimple> focused = available_provider(state, changes.new_focus_id)) {
            runtime.raise_automation_event(focused.Get(), UIA_AutomationFocusChangedEventId);
        }
    }
}

void raise_automation_event(const std::shared_ptr<ProviderState>& state, std::uint64_t element_id, EVENTID event) {
    if (!state->runtime().clients_are_listening()) {
        return;
    }
    if (const ComPtr<IRawElementProviderSimple> provider = available_provider(state, element_id)) {
        state->runtime().raise_automation_event(provider.Get(), event);
    }
}

void raise_action_outcome(const std::shared_ptr<ProviderState>& state, const ActionCall& call) {
    raise_automation_changes(state, call.changes);
    if (call.result && call.request.action == semantics_action::invoke) {
        raise_automation_event(state, call.element_id, UIA_Invoke_InvokedEventId);
    }
}

}  // namespace win32_ui::platform::windows::accessibility
