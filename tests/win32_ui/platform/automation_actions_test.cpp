// What UI Automation clients can do to a surface's elements: the patterns handed out, their
// reads and errors, actions carried to the UI thread within the time-out, invokes queued to it
// without a wait, and the events that actions and refreshes raise.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "win32_ui/modern/button.h"
#include "win32_ui/platform/automation_fixture.h"

namespace win32_ui::platform::windows::accessibility {
namespace {

using Microsoft::WRL::ComPtr;
using modern::Semantics;
using modern::SemanticsRole;
using testing::AutomationTest;
using testing::described;
using testing::SemanticProbe;
namespace action = modern::semantics_action;

// Runs `call` on a thread of its own while this (the UI) thread handles its messages, as a
// client's thread and the window's thread do.
HRESULT call_from_worker(const std::function<HRESULT()>& call) {
    std::atomic<bool> done{false};
    HRESULT result = E_UNEXPECTED;
    std::thread worker([&] {
        result = call();
        done = true;
    });
    while (!done) {
        vantrel::testing::pump_messages();
        Sleep(1);
    }
    worker.join();
    return result;
}

std::ptrdiff_t count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

TEST_F(AutomationTest, PatternsAreHandedOutAsTheSemanticsAllow) {
    Semantics slider = described(SemanticsRole::slider, L"volume", action::set_range_value);
    slider.has_range = true;
    const std::vector<SemanticProbe*> probes =
        attach_probes({described(SemanticsRole::button, L"OK", action::invoke), slider});
    const auto pattern = [](const ComPtr<IRawElementProviderSimple>& provider, PATTERNID id) {
        ComPtr<IUnknown> answer;
        const HRESULT result = provider->GetPatternProvider(id, &answer);
        return result != S_OK ? "error" : answer != nullptr ? "yes" : "no";
    };
    EXPECT_STREQ(pattern(element(*probes[0]), UIA_InvokePatternId), "yes");
    EXPECT_STREQ(pattern(element(*probes[0]), UIA_TogglePatternId), "no");
    EXPECT_STREQ(pattern(element(*probes[0]), UIA_ScrollPatternId), "no");
    EXPECT_STREQ(pattern(element(*probes[1]), UIA_RangeValuePatternId), "yes");
    EXPECT_STREQ(pattern(element(*probes[1]), UIA_InvokePatternId), "no");
    EXPECT_STREQ(pattern(root(), UIA_InvokePatternId), "no");

    ComPtr<IUnknown> invoke;
    ASSERT_EQ(element(*probes[0])->GetPatternProvider(UIA_InvokePatternId, &invoke), S_OK);
    ComPtr<IInvokeProvider> invoker;
    EXPECT_EQ(invoke.As(&invoker), S_OK);

    const ComPtr<IRawElementProviderSimple> held = element(*probes[1]);
    surface.set_content(nullptr);
    EXPECT_STREQ(pattern(held, UIA_RangeValuePatternId), "error");
}

TEST_F(AutomationTest, PatternReadsAnswerFromTheCopyOrRefuse) {
    Semantics check = described(SemanticsRole::check_box, L"check", action::toggle);
    check.toggle_state = true;
    Semantics item = described(SemanticsRole::tree_item, L"item");
    item.expanded = false;
    Semantics slider = described(SemanticsRole::slider, L"slider", action::set_range_value);
    slider.has_range = true;
    slider.range_minimum = 0;
    slider.range_maximum = 1;
    slider.range_value = 0.25;
    slider.range_step = 0.05;
    Semantics edit = described(SemanticsRole::edit, L"edit", action::set_value);
    edit.value = L"typed";
    const std::vector<SemanticProbe*> probes = attach_probes({check, item, slider, edit});

    ToggleState toggle{};
    EXPECT_EQ(as<IToggleProvider>(element(*probes[0]))->get_ToggleState(&toggle), S_OK);
    EXPECT_EQ(toggle, ToggleState_On);
    EXPECT_EQ(as<IToggleProvider>(element(*probes[1]))->get_ToggleState(&toggle), UIA_E_NOTSUPPORTED);

    ExpandCollapseState expanded{};
    EXPECT_EQ(as<IExpandCollapseProvider>(element(*probes[1]))->get_ExpandCollapseState(&expanded), S_OK);
    EXPECT_EQ(expanded, ExpandCollapseState_Collapsed);
    EXPECT_EQ(property(element(*probes[1]).Get(), UIA_ExpandCollapseExpandCollapseStatePropertyId), "0");
    EXPECT_EQ(as<IExpandCollapseProvider>(element(*probes[0]))->get_ExpandCollapseState(&expanded), UIA_E_NOTSUPPORTED);

    const ComPtr<IRangeValueProvider> range = as<IRangeValueProvider>(element(*probes[2]));
    double value = -1;
    EXPECT_EQ(range->get_Value(&value), S_OK);
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(range->get_Maximum(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(range->get_SmallChange(&value), S_OK);
    EXPECT_EQ(value, 0.05);
    EXPECT_EQ(range->get_LargeChange(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.5);
    BOOL read_only = TRUE;
    EXPECT_EQ(range->get_IsReadOnly(&read_only), S_OK);
    EXPECT_FALSE(read_only);
    slider.range_step = 0;
    probes[2]->describe(slider);
    EXPECT_EQ(range->get_LargeChange(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(as<IRangeValueProvider>(element(*probes[0]))->get_Value(&value), UIA_E_NOTSUPPORTED);
    EXPECT_EQ(range->get_Value(static_cast<double*>(nullptr)), E_INVALIDARG);

    const ComPtr<IValueProvider> text = as<IValueProvider>(element(*probes[3]));
    BSTR typed = nullptr;
    ASSERT_EQ(text->get_Value(&typed), S_OK);
    EXPECT_EQ(std::wstring(typed, SysStringLen(typed)), L"typed");
    SysFreeString(typed);
    EXPECT_EQ(text->get_IsReadOnly(&read_only), S_OK);
    EXPECT_FALSE(read_only);
    EXPECT_EQ(as<IValueProvider>(element(*probes[0]))->get_IsReadOnly(&read_only), S_OK);
    EXPECT_TRUE(read_only);  // no set-value action

    EXPECT_EQ(as<IToggleProvider>(root())->get_ToggleState(&toggle), UIA_E_ELEMENTNOTAVAILABLE);
}

TEST_F(AutomationTest, ActionsAreCheckedBeforeTheyRun) {
    Semantics check = described(SemanticsRole::check_box, L"check");  // no toggle action
    check.toggle_state = false;
    const std::vector<SemanticProbe*> probes =
        attach_probes({described(SemanticsRole::button, L"off", action::invoke), check,
                       described(SemanticsRole::edit, L"edit", action::set_value)});
    probes[0]->set_enabled(false);
    surface.relayout();

    EXPECT_EQ(as<IInvokeProvider>(element(*probes[0]))->Invoke(), UIA_E_ELEMENTNOTENABLED);
    EXPECT_EQ(as<IToggleProvider>(element(*probes[1]))->Toggle(), UIA_E_NOTSUPPORTED);
    EXPECT_EQ(as<IValueProvider>(element(*probes[2]))->SetValue(static_cast<LPCWSTR>(nullptr)), E_INVALIDARG);
    EXPECT_EQ(as<IExpandCollapseProvider>(root())->Expand(), UIA_E_ELEMENTNOTAVAILABLE);
    for (const SemanticProbe* probe : probes) {
        EXPECT_TRUE(probe->performed.empty());
    }

    // Allowed, but the view refuses.
    probes[2]->accepts = false;
    EXPECT_EQ(as<IValueProvider>(element(*probes[2]))->SetValue(L"new"), UIA_E_INVALIDOPERATION);
    ASSERT_EQ(probes[2]->performed.size(), 1u);
    EXPECT_EQ(probes[2]->performed[0].text, L"new");
}

TEST_F(AutomationTest, AnActionOnTheUiThreadRunsAtOnce) {
    Semantics slider = described(SemanticsRole::slider, L"slider", action::set_range_value);
    slider.has_range = true;
    const std::vector<SemanticProbe*> probes = attach_probes({slider});
    EXPECT_EQ(as<IRangeValueProvider>(element(*probes[0]))->SetValue(0.75), S_OK);
    ASSERT_EQ(probes[0]->performed.size(), 1u);
    EXPECT_EQ(probes[0]->performed[0].action, action::set_range_value);
    EXPECT_EQ(probes[0]->performed[0].value, 0.75);
    EXPECT_EQ(probes[0]->performing_threads[0], GetCurrentThreadId());
}

TEST_F(AutomationTest, InvokeFromAWorkerRunsOnTheUiThreadAndIsReportedOnce) {
    auto page = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
    auto* const button = page->add_child(std::make_unique<modern::TextButton>(1, L"Apply"));
    std::vector<DWORD> invoked_on;
    button->add_event_handler(modern::EventKind::invoked,
                              [&](modern::Event&) { invoked_on.push_back(GetCurrentThreadId()); });
    surface.set_content(std::move(page));
    attach();

    const ComPtr<IInvokeProvider> invoker = as<IInvokeProvider>(element(*button));
    EXPECT_EQ(call_from_worker([&] { return invoker->Invoke(); }), S_OK);
    vantrel::testing::pump_messages();
    EXPECT_EQ(invoked_on, std::vector<DWORD>{GetCurrentThreadId()});
    const std::vector<std::string> events = runtime.take_events();
    EXPECT_EQ(count(events, "event " + id_of(*button) + " 20009"), 1) << ::testing::PrintToString(events);
    const std::vector<DWORD> raised_on = runtime.take_raising_threads();
    EXPECT_EQ(raised_on.back(), GetCurrentThreadId());  // raised as the action ran
}

// The action may open a modal box of its own (a message about a bad custom range): the client
// has its answer before the UI thread even looks at the call.
TEST_F(AutomationTest, InvokeAnswersAtOnceWhileTheUiThreadIsBusyAndRunsWhenItIsFree) {
    const std::vector<SemanticProbe*> probes = attach_probes({described(SemanticsRole::button, L"OK", action::invoke)});
    const ComPtr<IInvokeProvider> invoker = as<IInvokeProvider>(element(*probes[0]));
    std::atomic<HRESULT> result{E_UNEXPECTED};
    std::thread worker([&] { result = invoker->Invoke(); });
    worker.join();  // this UI thread handles no message meanwhile
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(probes[0]->performed.empty());
    EXPECT_TRUE(runtime.take_events().empty());

    vantrel::testing::pump_messages();
    ASSERT_EQ(probes[0]->performed.size(), 1u);
    EXPECT_EQ(probes[0]->performed[0].action, action::invoke);
    EXPECT_EQ(probes[0]->performing_threads[0], GetCurrentThreadId());
    EXPECT_EQ(count(runtime.take_events(), "event " + id_of(*probes[0]) + " 20009"), 1);

    // An invoke the view refuses raises nothing; one still queued when the window is let go
    // never runs.
    probes[0]->accepts = false;
    EXPECT_EQ(invoker->Invoke(), S_OK);
    vantrel::testing::pump_messages();
    EXPECT_EQ(count(runtime.take_events(), "event " + id_of(*probes[0]) + " 20009"), 0);
    EXPECT_EQ(invoker->Invoke(), S_OK);
    surface.detach();
    vantrel::testing::pump_messages();
    EXPECT_EQ(probes[0]->performed.size(), 2u);
}

TEST_F(AutomationTest, AMouseClickRaisesInvokedOnceThroughTheEventObserver) {
    auto page = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
    auto* const button = page->add_child(std::make_unique<modern::TextButton>(1, L"Apply"));
    surface.set_content(std::move(page));
    attach();

    const ui::graphics::Rect box = button->bounds();
    const LPARAM centre = MAKELPARAM(static_cast<int>(box.x + box.width / 2), static_cast<int>(box.y + box.height / 2));
    SendMessageW(window.handle(), WM_MOUSEMOVE, 0, centre);
    SendMessageW(window.handle(), WM_LBUTTONDOWN, MK_LBUTTON, centre);
    SendMessageW(window.handle(), WM_LBUTTONUP, 0, centre);
    vantrel::testing::pump_messages();
    EXPECT_EQ(count(runtime.take_events(), "event " + id_of(*button) + " 20009"), 1);
}

// Only this test waits less than the program does: its UI thread never answers.
class ShortWaitAutomationTest : public AutomationTest {
protected:
    static constexpr std::chrono::milliseconds short_timeout{300};

    ShortWaitAutomationTest() : AutomationTest(short_timeout) {}
};

TEST_F(ShortWaitAutomationTest, AUiThreadBlockedPastTheTimeOutFailsTheActionAndNeverRunsIt) {
    Semantics check = described(SemanticsRole::check_box, L"check", action::toggle);
    check.toggle_state = false;
    const std::vector<SemanticProbe*> probes = attach_probes({check});
    const ComPtr<IToggleProvider> toggler = as<IToggleProvider>(element(*probes[0]));
    std::atomic<HRESULT> result{E_UNEXPECTED};
    std::thread worker([&] { result = toggler->Toggle(); });
    Sleep(static_cast<DWORD>(short_timeout.count() * 3));  // blocked: no message is handled
    worker.join();
    EXPECT_EQ(result, UIA_E_INVALIDOPERATION);
    vantrel::testing::pump_messages();  // Windows would run the late send now; its key is gone
    EXPECT_TRUE(probes[0]->performed.empty());
    EXPECT_EQ(default_action_timeout, std::chrono::milliseconds(5000));
}

TEST_F(AutomationTest, AStaleKeyRunsNothing) {
    const std::vector<SemanticProbe*> probes = attach_probes({described(SemanticsRole::button, L"OK", action::invoke)});
    EXPECT_EQ(SendMessageW(window.handle(), action_message(), 12345, 0), 0);
    EXPECT_TRUE(probes[0]->performed.empty());
}

TEST_F(AutomationTest, SetFocusMovesTheFocusOnTheUiThread) {
    Semantics focusable = described(SemanticsRole::button, L"focusable");
    focusable.focusable = true;
    const std::vector<SemanticProbe*> probes = attach_probes({described(SemanticsRole::text, L"text"), focusable});
    EXPECT_EQ(call_from_worker([&] { return as<IRawElementProviderFragment>(element(*probes[1]))->SetFocus(); }), S_OK);
    EXPECT_EQ(probes[1]->performed.size(), 1u);  // the probe decides what focusing means
    EXPECT_EQ(as<IRawElementProviderFragment>(element(*probes[0]))->SetFocus(), UIA_E_NOTSUPPORTED);

    SetFocus(nullptr);
    EXPECT_EQ(as<IRawElementProviderFragment>(root())->SetFocus(), S_OK);  // the window itself
    EXPECT_EQ(GetFocus(), window.handle());
}

TEST_F(AutomationTest, RefreshesRaiseOnlyTheDifferences) {
    Semantics first = described(SemanticsRole::button, L"first");
    first.focusable = true;
    const std::vector<SemanticProbe*> probes =
        attach_probes({first, first, described(SemanticsRole::text, L"label"), described(SemanticsRole::text, L"x")});
    EXPECT_TRUE(runtime.take_events().empty()) << "the first refresh compares nothing";

    Semantics renamed = probes[2]->description();
    renamed.name = L"renamed";
    probes[2]->describe(renamed);
    EXPECT_EQ(runtime.take_events(),
              std::vector<std::string>{"property " + id_of(*probes[2]) + " 30005 \"label\" -> \"renamed\""});

    renamed.role = SemanticsRole::status;
    probes[2]->describe(renamed);
    EXPECT_EQ(runtime.take_events(),
              (std::vector<std::string>{"property " + id_of(*probes[2]) + " 30003 50020 -> 50020",
                                        "property " + id_of(*probes[2]) +
                                            " 30012 \"win32_ui.Text\" -> "
                                            "\"win32_ui.Status\""}));

    ASSERT_TRUE(probes[0]->request_focus(modern::FocusOrigin::programmatic));
    runtime.take_events();
    ASSERT_TRUE(probes[1]->request_focus(modern::FocusOrigin::programmatic));
    vantrel::testing::pump_messages();
    EXPECT_EQ(runtime.take_events(), (std::vector<std::string>{"property " + id_of(*probes[0]) + " 30008 true -> false",
                                                               "property " + id_of(*probes[1]) + " 30008 false -> true",
                                                               "event " + id_of(*probes[1]) + " 20005"}));

    layout::LayoutParams collapsed = probes[3]->layout_params();
    collapsed.visibility = layout::Visibility::collapsed;
    probes[3]->set_layout_params(collapsed);
    surface.relayout();
    EXPECT_EQ(runtime.take_events(), std::vector<std::string>{"structure root 2"});
}

TEST_F(AutomationTest, NothingIsRaisedWhileNoClientListens) {
    const std::vector<SemanticProbe*> probes = attach_probes({described(SemanticsRole::text, L"label")});
    runtime.set_listening(false);
    probes[0]->describe(described(SemanticsRole::text, L"renamed"));
    EXPECT_TRUE(runtime.take_events().empty());
    EXPECT_EQ(property(element(*probes[0]).Get(), UIA_NamePropertyId), "\"renamed\"");
}

}  // namespace
}  // namespace win32_ui::platform::windows::accessibility
