// The element tree a surface exposes to UI Automation: interfaces, properties per role,
// runtime ids, navigation, hit testing, bounds under scrolling, availability, hosted native
// controls, and WM_GETOBJECT answered by the system's runtime.
#include <windows.h>

#include <atomic>
#include <thread>

#include "base/unique_handle.h"
#include "base/utf.h"
#include "win32_ui/modern/overlay_panel.h"
#include "win32_ui/platform/automation_fixture.h"
#include "win32_ui/platform/native_host.h"

namespace win32_ui::platform::windows::accessibility {
namespace {

using Microsoft::WRL::ComPtr;
using modern::Semantics;
using modern::SemanticsRole;
using testing::AutomationTest;
using testing::described;
using testing::SemanticProbe;
namespace action = modern::semantics_action;

constexpr std::uint32_t not_available = 0x80040201;

std::string error(HRESULT result) {
    return "error " + std::to_string(static_cast<std::uint32_t>(result));
}

TEST_F(AutomationTest, QueryInterfaceGivesTheRootAllNineInterfacesAndANodeSeven) {
    const std::vector<SemanticProbe*> probes = attach_probes({described(SemanticsRole::button, L"OK")});
    const IID interfaces[] = {__uuidof(IUnknown),
                              __uuidof(IRawElementProviderSimple),
                              __uuidof(IRawElementProviderFragment),
                              __uuidof(IRawElementProviderFragmentRoot),
                              __uuidof(IRawElementProviderHwndOverride),
                              __uuidof(IInvokeProvider),
                              __uuidof(IToggleProvider),
                              __uuidof(IExpandCollapseProvider),
                              __uuidof(IRangeValueProvider),
                              __uuidof(IValueProvider)};
    for (const bool is_root : {true, false}) {
        const ComPtr<IRawElementProviderSimple> provider = is_root ? root() : element(*probes[0]);
        for (const IID& iid : interfaces) {
            const bool root_only =
                iid == __uuidof(IRawElementProviderFragmentRoot) || iid == __uuidof(IRawElementProviderHwndOverride);
            ComPtr<IUnknown> answer;
            const HRESULT result = provider->QueryInterface(iid, reinterpret_cast<void**>(answer.GetAddressOf()));
            EXPECT_EQ(result, is_root || !root_only ? S_OK : E_NOINTERFACE) << (is_root ? "root" : "node");
            EXPECT_EQ(answer != nullptr, SUCCEEDED(result));
        }
        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(provider.As(&dispatch), E_NOINTERFACE);
        EXPECT_EQ(provider->QueryInterface(__uuidof(IUnknown), nullptr), E_INVALIDARG);
    }
}

TEST_F(AutomationTest, NodesReportTheirRoleNameStatesAndIds) {
    Semantics described_button = described(SemanticsRole::switch_control, L"Wi-Fi", action::toggle);
    described_button.help_text = L"Turns the radio on";
    const std::vector<SemanticProbe*> probes = attach_probes({described_button});
    const ComPtr<IRawElementProviderSimple> node = element(*probes[0]);

    EXPECT_EQ(property(node.Get(), UIA_ControlTypePropertyId), "50000");
    EXPECT_EQ(property(node.Get(), UIA_ClassNamePropertyId), "\"win32_ui.Switch\"");
    EXPECT_EQ(property(node.Get(), UIA_NamePropertyId), "\"Wi-Fi\"");
    EXPECT_EQ(property(node.Get(), UIA_HelpTextPropertyId), "\"Turns the radio on\"");
    EXPECT_EQ(property(node.Get(), UIA_AutomationIdPropertyId), quoted(id_of(*probes[0])));
    EXPECT_EQ(property(node.Get(), UIA_FrameworkIdPropertyId), "\"win32-ui\"");
    EXPECT_EQ(property(node.Get(), UIA_IsEnabledPropertyId), "true");
    EXPECT_EQ(property(node.Get(), UIA_IsKeyboardFocusablePropertyId), "false");
    EXPECT_EQ(property(node.Get(), UIA_HasKeyboardFocusPropertyId), "false");
    EXPECT_EQ(property(node.Get(), UIA_IsControlElementPropertyId), "true");
    EXPECT_EQ(property(node.Get(), UIA_IsContentElementPropertyId), "true");
    EXPECT_EQ(property(node.Get(), UIA_IsOffscreenPropertyId), "false");
    EXPECT_EQ(property(node.Get(), UIA_NativeWindowHandlePropertyId), "empty");
    EXPECT_EQ(property(node.Get(), UIA_ExpandCollapseExpandCollapseStatePropertyId), "empty");
    EXPECT_EQ(property(node.Get(), UIA_CulturePropertyId), "empty");

    // Every role of the table, and one outside it, through the same element.
    for (std::uint32_t role = 0; role <= 21; ++role) {
        probes[0]->describe(described(static_cast<SemanticsRole>(role), L"any"));
        EXPECT_EQ(property(node.Get(), UIA_ClassNamePropertyId),
                  quoted(vantrel::utf16_to_utf8(role_class_name(static_cast<SemanticsRole>(role)))));
        EXPECT_EQ(property(node.Get(), UIA_ControlTypePropertyId),
                  std::to_string(role_control_type(static_cast<SemanticsRole>(role))));
    }
}

TEST_F(AutomationTest, TheRootIsTheWindowPane) {
    attach_probes({described(SemanticsRole::text, L"hello")});
    const ComPtr<IRawElementProviderSimple> window_element = root();
    EXPECT_EQ(property(window_element.Get(), UIA_ControlTypePropertyId), "50033");
    EXPECT_EQ(property(window_element.Get(), UIA_ClassNamePropertyId), "\"win32_ui.Surface\"");
    EXPECT_EQ(property(window_element.Get(), UIA_NamePropertyId), "\"Automation window\"");
    EXPECT_EQ(property(window_element.Get(), UIA_FrameworkIdPropertyId), "\"win32-ui\"");
    EXPECT_EQ(property(window_element.Get(), UIA_IsEnabledPropertyId), "true");
    EXPECT_EQ(property(window_element.Get(), UIA_AutomationIdPropertyId), "empty");

    ProviderOptions options{};
    ASSERT_EQ(window_element->get_ProviderOptions(&options), S_OK);
    EXPECT_EQ(options, 0x22);
    SAFEARRAY* runtime_id = reinterpret_cast<SAFEARRAY*>(1);
    ASSERT_EQ(as<IRawElementProviderFragment>(window_element)->GetRuntimeId(&runtime_id), S_OK);
    EXPECT_EQ(runtime_id, nullptr);  // the window supplies its own

    ComPtr<IRawElementProviderSimple> host;
    ASSERT_EQ(window_element->get_HostRawElementProvider(&host), S_OK);
    EXPECT_EQ(runtime.hosted_windows(), std::vector<HWND>{window.handle()});
}

TEST_F(AutomationTest, ANodesRuntimeIdAppendsItsIdToTheWindows) {
    const std::vector<SemanticProbe*> probes = attach_probes({described(SemanticsRole::text, L"hello")});
    SAFEARRAY* runtime_id = nullptr;
    ASSERT_EQ(as<IRawElementProviderFragment>(element(*probes[0]))->GetRuntimeId(&runtime_id), S_OK);
    ASSERT_NE(runtime_id, nullptr);
    std::vector<std::int32_t> values(3);
    for (LONG index = 0; index < 3; ++index) {
        LONG value = 0;
        ASSERT_EQ(SafeArrayGetElement(runtime_id, &index, &value), S_OK);
        values[static_cast<std::size_t>(index)] = value;
    }
    LONG upper = 0;
    SafeArrayGetUBound(runtime_id, 1, &upper);
    SafeArrayDestroy(runtime_id);
    EXPECT_EQ(upper, 2);
    const std::array<std::int32_t, 3> expected = runtime_id_of(probes[0]->id());
    EXPECT_EQ(values, std::vector<std::int32_t>(expected.begin(), expected.end()));
}

TEST_F(AutomationTest, NavigationFollowsTheSemanticsTree) {
    auto page = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
    auto* const first = static_cast<SemanticProbe*>(
        page->add_child(std::make_unique<SemanticProbe>(described(SemanticsRole::text, L"first"))));
    auto group = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
    group->set_semantics_included(true);
    auto* const inner_a = group->add_child(std::make_unique<SemanticProbe>(described(SemanticsRole::text, L"a")));
    auto* const inner_b = group->add_child(std::make_unique<SemanticProbe>(described(SemanticsRole::text, L"b")));
    auto* const grouped = page->add_child(std::move(group));
    surface.set_content(std::move(page));
    attach();

    const auto go = [](const ComPtr<IRawElementProviderSimple>& from, NavigateDirection direction) {
        ComPtr<IRawElementProviderFragment> target;
        EXPECT_EQ(as<IRawElementProviderFragment>(from)->Navigate(direction, &target), S_OK);
        return fragment_id(target.Get());
    };
    const ComPtr<IRawElementProviderSimple> window_element = root();
    EXPECT_EQ(go(window_element, NavigateDirection_FirstChild), id_of(*first));
    EXPECT_EQ(go(window_element, NavigateDirection_LastChild), id_of(*grouped));
    EXPECT_EQ(go(window_element, NavigateDirection_Parent), "none");
    EXPECT_EQ(go(window_element, NavigateDirection_NextSibling), "none");

    EXPECT_EQ(go(element(*first), NavigateDirection_Parent), "root");
    EXPECT_EQ(go(element(*first), NavigateDirection_NextSibling), id_of(*grouped));
    EXPECT_EQ(go(element(*first), NavigateDirection_PreviousSibling), "none");
    EXPECT_EQ(go(element(*first), NavigateDirection_FirstChild), "none");
    EXPECT_EQ(go(element(*grouped), NavigateDirection_FirstChild), id_of(*inner_a));
    EXPECT_EQ(go(element(*grouped), NavigateDirection_LastChild), id_of(*inner_b));
    EXPECT_EQ(go(element(*inner_b), NavigateDirection_PreviousSibling), id_of(*inner_a));
    EXPECT_EQ(go(element(*inner_b), NavigateDirection_NextSibling), "none");
    EXPECT_EQ(go(element(*inner_a), NavigateDirection_Parent), id_of(*grouped));

    ComPtr<IRawElementProviderFragmentRoot> fragment_root;
    ASSERT_EQ(as<IRawElementProviderFragment>(element(*inner_a))->get_FragmentRoot(&fragment_root), S_OK);
    ComPtr<IRawElementProviderSimple> fragment_root_element;
    ASSERT_EQ(fragment_root.As(&fragment_root_element), S_OK);
    EXPECT_EQ(vantrel::testing::automation_id_of(fragment_root_element.Get()), "root");
}

TEST_F(AutomationTest, HitTestingFindsTheLaterSiblingTheRootOrNothing) {
    // Two overlapping probes over the top of the client area: 0..40 and 0..80 DIPs high.
    auto overlay = std::make_unique<modern::OverlayPanel>();
    auto lower = std::make_unique<SemanticProbe>(described(SemanticsRole::text, L"lower"), 80);
    auto upper = std::make_unique<SemanticProbe>(described(SemanticsRole::text, L"upper"), 40);
    layout::LayoutParams top_aligned;
    top_aligned.vertical_alignment = layout::Alignment::start;
    top_aligned.fixed_height = 80;
    lower->set_layout_params(top_aligned);
    top_aligned.fixed_height = 40;
    upper->set_layout_params(top_aligned);
    auto* const below = overlay->add_child(std::move(lower));
    auto* const above = overlay->add_child(std::move(upper));
    surface.set_content(std::move(overlay));
    attach();

    POINT origin{};
    ClientToScreen(window.handle(), &origin);
    const auto hit = [&](int x, int y) {
        ComPtr<IRawElementProviderFragment> found;
        EXPECT_EQ(
            as<IRawElementProviderFragmentRoot>(root())->ElementProviderFromPoint(origin.x + x, origin.y + y, &found),
            S_OK);
        return fragment_id(found.Get());
    };
    EXPECT_EQ(hit(10, 20), id_of(*above));  // both hold it: the later sibling wins
    EXPECT_EQ(hit(10, 60), id_of(*below));
    EXPECT_EQ(hit(10, 200), "root");
    EXPECT_EQ(hit(-5, 20), "none");
    EXPECT_EQ(hit(client_width, 20), "none");
    EXPECT_EQ(as<IRawElementProviderFragmentRoot>(root())->ElementProviderFromPoint(0, 0, nullptr), E_INVALIDARG);
}

TEST_F(AutomationTest, ScrollingMovesTheBoundsAndInvalidatesTheLayout) {
    std::vector<Semantics> rows(10, described(SemanticsRole::text, L"row"));
    const std::vector<SemanticProbe*> probes = attach_probes(rows);  // 400 DIPs in a 300 pixel window
    const ComPtr<IRawElementProviderFragment> second = as<IRawElementProviderFragment>(element(*probes[1]));
    POINT origin{};
    ClientToScreen(window.handle(), &origin);
    UiaRect before{};
    ASSERT_EQ(second->get_BoundingRectangle(&before), S_OK);
    EXPECT_EQ(before.left, origin.x);
    EXPECT_EQ(before.top, origin.y + 40);
    EXPECT_EQ(before.width, client_width);
    EXPECT_EQ(before.height, 40);

    SendMessageW(window.handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                 MAKELPARAM(origin.x + 5, origin.y + 5));
    vantrel::testing::pump_messages();
    const float offset = surface.scroll_offset();
    ASSERT_GT(offset, 0);
    UiaRect after{};
    ASSERT_EQ(second->get_BoundingRectangle(&after), S_OK);
    EXPECT_EQ(after.top, before.top - offset);
    EXPECT_EQ(after.left, before.left);
    const std::vector<std::string> events = runtime.take_events();
    EXPECT_NE(std::find(events.begin(), events.end(), "event root 20008"), events.end());
    // The rows scrolled out of view are off screen; the others are not.
    EXPECT_EQ(property(element(*probes[0]).Get(), UIA_IsOffscreenPropertyId), offset >= 40 ? "true" : "false");
    EXPECT_EQ(property(element(*probes[9]).Get(), UIA_IsOffscreenPropertyId), offset >= 100 ? "false" : "true");
}

TEST_F(AutomationTest, ElementsBecomeUnavailableWhenTheirViewOrTheWindowGoes) {
    const std::vector<SemanticProbe*> probes =
        attach_probes({described(SemanticsRole::button, L"stays"), described(SemanticsRole::button, L"goes")});
    const ComPtr<IRawElementProviderSimple> gone = element(*probes[1]);
    layout::LayoutParams collapsed = probes[1]->layout_params();
    collapsed.visibility = layout::Visibility::collapsed;
    probes[1]->set_layout_params(collapsed);
    surface.relayout();

    EXPECT_EQ(property(gone.Get(), UIA_NamePropertyId), error(UIA_E_ELEMENTNOTAVAILABLE));
    UiaRect bounds{1, 1, 1, 1};
    EXPECT_EQ(as<IRawElementProviderFragment>(gone)->get_BoundingRectangle(&bounds), UIA_E_ELEMENTNOTAVAILABLE);
    EXPECT_EQ(bounds.width, 0);
    EXPECT_EQ(as<IInvokeProvider>(gone)->Invoke(), UIA_E_ELEMENTNOTAVAILABLE);
    EXPECT_EQ(property(element(*probes[0]).Get(), UIA_NamePropertyId), "\"stays\"");

    const ComPtr<IRawElementProviderSimple> window_element = root();
    const ComPtr<IRawElementProviderSimple> kept = element(*probes[0]);
    surface.detach();
    for (const auto& provider : {window_element, kept}) {
        EXPECT_EQ(property(provider.Get(), UIA_NamePropertyId), "error " + std::to_string(not_available));
        ProviderOptions options{};
        EXPECT_EQ(provider->get_ProviderOptions(&options), UIA_E_ELEMENTNOTAVAILABLE);
    }
    EXPECT_EQ(runtime.returned_provider(), nullptr);  // told to drop the window's providers
    EXPECT_FALSE(host_->handle_message(WM_GETOBJECT, 0, UiaRootObjectId).has_value());
}

// An edit control placed where the surface puts its host view.
class EditPeer final : public NativeViewPeer {
public:
    std::uint32_t native_traits() const override { return 0; }
    HWND window() const override { return edit_.get(); }
    bool attach(HWND parent, const NativeHostContext&) override {
        if (!edit_) {
            edit_.reset(CreateWindowExW(0, L"EDIT", L"typed", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 10, 10, parent,
                                        nullptr, nullptr, nullptr));
        }
        return static_cast<bool>(edit_);
    }
    bool adopt(HWND, bool, const NativeHostContext&) override { return false; }
    void detach() override { edit_.reset(); }
    void update(const NativeHostContext&) override {}
    void place(const NativeHostPlacement& placement) override {
        const double pixels = placement.dpi / 96.0 * placement.scale;
        const ui::graphics::Rect& box = placement.content_bounds;
        SetWindowPos(edit_.get(), nullptr, static_cast<int>(box.x * pixels),
                     static_cast<int>((box.y - placement.scroll_offset) * pixels), static_cast<int>(box.width * pixels),
                     static_cast<int>(box.height * pixels), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    bool translate(const NativeNotification&, modern::Event&) override { return false; }

private:
    vantrel::UniqueWindow edit_;
};

TEST_F(AutomationTest, AHostedEditIsItsOwnWindowRectangleAndHandle) {
    auto page = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
    page->add_child(std::make_unique<SemanticProbe>(described(SemanticsRole::text, L"label")));
    auto host = std::make_unique<modern::NativeHost>(7, ui::graphics::Size{200, 30});
    host->set_peer(std::make_unique<EditPeer>());
    auto* const hosted = static_cast<modern::NativeHost*>(page->add_child(std::move(host)));
    surface.set_content(std::move(page));
    attach();
    surface.relayout();
    HWND edit = hosted->window();
    ASSERT_NE(edit, nullptr);
    host_->refresh_and_raise();

    const ComPtr<IRawElementProviderSimple> node = element(*hosted);
    EXPECT_EQ(property(node.Get(), UIA_NativeWindowHandlePropertyId),
              std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(edit))));
    EXPECT_EQ(property(node.Get(), UIA_ClassNamePropertyId), "\"win32_ui.NativeHost\"");
    ProviderOptions options{};
    ASSERT_EQ(node->get_ProviderOptions(&options), S_OK);
    EXPECT_EQ(options, 0x2A);  // an override provider too

    RECT own{};
    GetWindowRect(edit, &own);
    UiaRect bounds{};
    ASSERT_EQ(as<IRawElementProviderFragment>(node)->get_BoundingRectangle(&bounds), S_OK);
    EXPECT_EQ(bounds.left, own.left);
    EXPECT_EQ(bounds.top, own.top);
    EXPECT_EQ(bounds.width, own.right - own.left);
    EXPECT_EQ(bounds.height, own.bottom - own.top);

    ComPtr<IRawElementProviderSimple> host_provider;
    ASSERT_EQ(node->get_HostRawElementProvider(&host_provider), S_OK);
    EXPECT_EQ(runtime.hosted_windows().back(), edit);

    ComPtr<IRawElementProviderSimple> overriding;
    ASSERT_EQ(as<IRawElementProviderHwndOverride>(root())->GetOverrideProviderForHwnd(edit, &overriding), S_OK);
    ASSERT_NE(overriding, nullptr);
    EXPECT_EQ(vantrel::testing::automation_id_of(overriding.Get()), id_of(*hosted));
    ASSERT_EQ(as<IRawElementProviderHwndOverride>(root())->GetOverrideProviderForHwnd(window.handle(), &overriding),
              S_OK);
    EXPECT_EQ(overriding, nullptr);
}

// The system's runtime answering WM_GETOBJECT for a window whose thread is in the
// multithreaded apartment (Wine's runtime never returns on a single-threaded one for a provider
// that asks for COM threading). The message is sent with a time-out so that a hang fails.
TEST(AutomationGetObjectTest, TheSystemRuntimeAnswersTheRootRequest) {
    ASSERT_TRUE(system_automation_runtime().is_loaded());
    std::atomic<HWND> shown{nullptr};
    std::atomic<bool> done{false};
    std::thread ui([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            vantrel::testing::TestWindow window(200, 100);
            modern::Surface surface;  // with the host over the system's runtime
            auto page = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
            page->add_child(std::make_unique<SemanticProbe>(described(SemanticsRole::button, L"Apply")));
            surface.set_content(std::move(page));
            surface.attach(window.handle(), ui::graphics::light_palette(ui::graphics::default_accent));
            shown = window.handle();
            while (!done) {
                vantrel::testing::pump_messages();
                Sleep(5);
            }
        }
        CoUninitialize();
    });
    while (shown == nullptr) {
        Sleep(5);
    }
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(shown, WM_GETOBJECT, 0, UiaRootObjectId, SMTO_ABORTIFHUNG, 5000, &answer);
    done = true;
    ui.join();
    EXPECT_NE(sent, 0) << "the window did not answer within 5 s";
    EXPECT_NE(answer, 0u);
}

}  // namespace
}  // namespace win32_ui::platform::windows::accessibility
