// What the UI Automation suites share: a 400 × 300 window whose surface carries a UI Automation
// host over a recording runtime, views whose semantics a test dictates, and helpers that read
// providers the way a client does.
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/platform/recording_automation_runtime.h"
#include "support/platform/test_window.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/view.h"
#include "win32_ui/platform/automation_provider.h"
#include "win32_ui/platform/semantics_automation_host.h"
#include "win32_ui/platform/surface.h"
#include "win32_ui/platform/swallowed_exceptions.h"

namespace win32_ui::platform::windows::accessibility::testing {

using Microsoft::WRL::ComPtr;

// A fixed-height view that describes itself as the test says and writes down the actions it
// performs, with the thread that ran each. Enabled, focusable and focused come from the view.
class SemanticProbe final : public modern::View {
public:
    explicit SemanticProbe(modern::Semantics description, float height = 40) : description_(std::move(description)) {
        layout::LayoutParams params;
        params.fixed_height = height;
        set_layout_params(params);
        set_focusable(description_.focusable);
    }

    void describe(const modern::Semantics& description) {
        description_ = description;
        notify_semantics_changed();
    }
    const modern::Semantics& description() const { return description_; }

    std::vector<modern::SemanticsActionRequest> performed;
    std::vector<DWORD> performing_threads;
    bool accepts = true;

protected:
    void describe_semantics(modern::Semantics& semantics) const override {
        semantics.role = description_.role;
        semantics.name = description_.name;
        semantics.help_text = description_.help_text;
        semantics.value = description_.value;
        semantics.toggle_state = description_.toggle_state;
        semantics.expanded = description_.expanded;
        semantics.has_range = description_.has_range;
        semantics.range_minimum = description_.range_minimum;
        semantics.range_maximum = description_.range_maximum;
        semantics.range_value = description_.range_value;
        semantics.range_step = description_.range_step;
        semantics.read_only = description_.read_only;
        semantics.add_actions(description_.actions);
        semantics.included = true;
    }
    bool perform_semantics_action(const modern::SemanticsActionRequest& request) override {
        performed.push_back(request);
        performing_threads.push_back(GetCurrentThreadId());
        return accepts;
    }

private:
    modern::Semantics description_;
};

inline modern::Semantics described(modern::SemanticsRole role, std::wstring name,
                                   modern::SemanticsActions actions = 0) {
    modern::Semantics semantics;
    semantics.role = role;
    semantics.name = std::move(name);
    semantics.actions = actions;
    return semantics;
}

class AutomationTest : public ::testing::Test {
protected:
    static constexpr int client_width = 400;
    static constexpr int client_height = 300;

    // The program's own wait by default: a loaded machine may take hundreds of milliseconds
    // for a first call across threads.
    explicit AutomationTest(std::chrono::milliseconds action_timeout = default_action_timeout)
        : window(client_width, client_height, L"Automation window") {
        auto host = std::make_unique<SemanticsAutomationHost>(runtime, action_timeout);
        host_ = host.get();
        surface.set_accessibility_host(std::move(host));
    }

    void TearDown() override {
        EXPECT_EQ(swallowed_exception_count(), swallowed_before) << "a window procedure swallowed an exception";
    }

    // A vertical stack of probes as the content; attaches the surface.
    std::vector<SemanticProbe*> attach_probes(std::vector<modern::Semantics> descriptions) {
        auto page = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
        std::vector<SemanticProbe*> probes;
        for (modern::Semantics& description : descriptions) {
            probes.push_back(
                static_cast<SemanticProbe*>(page->add_child(std::make_unique<SemanticProbe>(std::move(description)))));
        }
        surface.set_content(std::move(page));
        attach();
        return probes;
    }

    void attach() {
        const ui::graphics::Palette palette = ui::graphics::light_palette(ui::graphics::default_accent);
        ASSERT_TRUE(surface.attach(window.handle(), palette));
        runtime.take_events();
    }

    ComPtr<IRawElementProviderSimple> root() const {
        ComPtr<IRawElementProviderSimple> provider;
        provider.Attach(host_->root_provider());
        return provider;
    }
    ComPtr<IRawElementProviderSimple> element(const modern::View& view) const {
        ComPtr<IRawElementProviderSimple> provider;
        provider.Attach(make_element_provider(host_->state(), view.id()));
        return provider;
    }
    template <typename Interface>
    static ComPtr<Interface> as(const ComPtr<IRawElementProviderSimple>& provider) {
        ComPtr<Interface> result;
        EXPECT_EQ(provider.As(&result), S_OK);
        return result;
    }

    // A text as property() shows it.
    static std::string quoted(const std::string& text) {
        std::string result(1, '"');
        result.append(text).push_back('"');
        return result;
    }
    static std::string id_of(const modern::View& view) { return "semantics-" + std::to_string(view.id()); }
    // A property as a client sees it: "true", "7", a quoted text or "empty"; "error <hr>" on failure.
    static std::string property(IRawElementProviderSimple* provider, PROPERTYID id) {
        VARIANT value;
        const HRESULT result = provider->GetPropertyValue(id, &value);
        if (FAILED(result)) {
            return "error " + std::to_string(static_cast<std::uint32_t>(result));
        }
        std::string text = vantrel::testing::describe_variant(value);
        VariantClear(&value);
        return text;
    }
    static std::string fragment_id(IRawElementProviderFragment* fragment) {
        if (fragment == nullptr) {
            return "none";
        }
        ComPtr<IRawElementProviderSimple> simple;
        fragment->QueryInterface(IID_PPV_ARGS(&simple));
        return vantrel::testing::automation_id_of(simple.Get());
    }

    const std::uint64_t swallowed_before = swallowed_exception_count();
    vantrel::testing::RecordingAutomationRuntime runtime;  // outlives the surface and every provider
    vantrel::testing::TestWindow window;
    modern::Surface surface;                   // goes before the window
    SemanticsAutomationHost* host_ = nullptr;  // owned by the surface
};

}  // namespace win32_ui::platform::windows::accessibility::testing
