// Modal dialogs and message boxes driven through their own message loop: keys posted as the
// keyboard would post them, keys their disabled owner passes on, a quit request, and a language
// change while a box is up.
#include "win32_ui/scaffold/dialog.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/scaffold/modal_script.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/check_box.h"
#include "win32_ui/modern/menu_view.h"
#include "win32_ui/modern/stack_panel.h"
#include "win32_ui/modern/text.h"
#include "win32_ui/platform/input_modality.h"
#include "win32_ui/platform/popup_window.h"
#include "win32_ui/platform/view_root.h"
#include "win32_ui/scaffold/scaffold_fixture.h"

namespace win32_ui::scaffold {
namespace {

using vantrel::testing::ModalScript;

using testing::window_title;

class DialogTest : public testing::ScaffoldTest {
protected:
    // The dialog shown last.
    HWND dialog() const { return application.windows().back()->hwnd(); }

    // Shows a message box of the type and, once its loop runs, posts the keys to it.
    int answer(UINT type, const std::vector<UINT>& keys) {
        script.post([this, keys] { vantrel::testing::post_keys(dialog(), keys); });
        return message_box(application, nullptr, L"Stop watching this application?", L"Vantrel", type);
    }

    ModalScript script;
};

TEST_F(DialogTest, EnterGivesTheDefaultUnlessTheFocusMovedAndEscapeTheCancelResult) {
    application.set_locale(L"en-US");
    EXPECT_EQ(answer(MB_YESNO | MB_ICONQUESTION, {VK_RETURN}), IDYES);
    EXPECT_EQ(answer(MB_YESNO | MB_ICONQUESTION, {VK_TAB, VK_RETURN}), IDNO);  // the focused No wins
    EXPECT_EQ(answer(MB_YESNO | MB_ICONQUESTION, {VK_ESCAPE}), IDNO);
    EXPECT_EQ(answer(MB_ABORTRETRYIGNORE, {VK_ESCAPE}), IDABORT);
    EXPECT_EQ(answer(MB_OK, {VK_ESCAPE}), IDOK);
    EXPECT_EQ(answer(MB_YESNO | MB_DEFBUTTON3, {VK_RETURN}), IDNO);  // the last button is the default
    EXPECT_TRUE(application.windows().empty());
}

// As in Windows dialogs: Enter presses the default button unless a push button has the focus,
// and a check box takes Space alone, so that Space then Enter saves what was just ticked.
TEST_F(DialogTest, EnterPressesTheDefaultUnlessAPushButtonHasTheFocusAndACheckBoxTakesSpaceOnly) {
    enum class Focused { check_box, content_button, cancel_button };
    constexpr DialogResult content_button_result = 11;
    constexpr DialogResult unanswered = -1;
    const struct {
        const char* name;
        Focused focused;
        std::vector<UINT> keys;
        DialogResult result;
        bool checked;
    } cases[] = {
        {"check box, Space, Enter", Focused::check_box, {VK_SPACE, VK_RETURN}, IDYES, true},
        {"check box, Enter", Focused::check_box, {VK_RETURN}, IDYES, false},
        {"check box, Space, Space, Enter", Focused::check_box, {VK_SPACE, VK_SPACE, VK_RETURN}, IDYES, false},
        {"push button in the content, Enter", Focused::content_button, {VK_RETURN}, content_button_result, false},
        {"push button in the content, Space", Focused::content_button, {VK_SPACE}, content_button_result, false},
        {"another action button, Enter", Focused::cancel_button, {VK_RETURN}, IDCANCEL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog box(application);
        auto content = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 6.0f);
        auto* const check_box = static_cast<modern::CheckBox*>(
            content->add_child(std::make_unique<modern::CheckBox>(1, L"Remote address", false)));
        bool checked = false;
        check_box->on_checked_changed([&checked](bool now) { checked = now; });
        auto* const push_button =
            static_cast<modern::Button*>(content->add_child(std::make_unique<modern::Button>(2, L"Reset")));
        push_button->on_invoked([&box] { box.end(content_button_result); });
        script.post([&] {
            modern::Surface& surface = box.host().surface();
            std::vector<modern::Button*> buttons = vantrel::testing::buttons_of(*surface.content());
            switch (c.focused) {
            case Focused::check_box: surface.request_focus(check_box, modern::FocusOrigin::keyboard); break;
            case Focused::content_button: surface.request_focus(push_button, modern::FocusOrigin::keyboard); break;
            case Focused::cancel_button: surface.request_focus(buttons.back(), modern::FocusOrigin::keyboard); break;
            }
            vantrel::testing::post_keys(box.hwnd(), c.keys);
            script.post([&box] {
                // After the keys: with no close on its way, they did not end the dialog.
                MSG pending{};
                if (!PeekMessageW(&pending, box.hwnd(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) {
                    box.end(unanswered);
                }
            });
        });
        DialogOptions options;
        options.default_result = IDYES;
        options.cancel_result = IDCANCEL;
        const DialogResult result = box.show_modal(options, std::move(content),
                                                   {{IDYES, modern::LocalizedText::literal(L"Save"), true},
                                                    {IDCANCEL, modern::LocalizedText::literal(L"Cancel"), false}});
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(checked, c.checked);
    }
}

// As the system's dialogs: opened by a key, the default button shows its focus ring at once;
// opened by a click, the focus is there without its ring until the first key.
TEST_F(DialogTest, TheFirstFocusShowsItsRingWhenTheDialogOpensAfterAKey) {
    for (const platform::InputModality modality :
         {platform::InputModality::keyboard, platform::InputModality::pointer}) {
        const bool keyboard = modality == platform::InputModality::keyboard;
        SCOPED_TRACE(keyboard ? "after a key" : "after a click");
        platform::note_input(modality);
        Dialog box(application);
        const modern::View* focused = nullptr;
        bool ring = !keyboard;
        script.post([&] {
            const modern::FocusManager& focus = box.host().surface().view_root().focus_manager();
            focused = focus.focused();
            ring = focus.focus_visible();
            box.end(IDCANCEL);
        });
        DialogOptions options;
        options.default_result = IDOK;
        box.show_modal(options, std::make_unique<modern::Text>(modern::LocalizedText::literal(L"Columns")),
                       {{IDOK, modern::LocalizedText::literal(L"Save"), true},
                        {IDCANCEL, modern::LocalizedText::literal(L"Cancel"), false}});
        const modern::Button* save = dynamic_cast<const modern::Button*>(focused);
        ASSERT_NE(save, nullptr) << "no button has the first focus";
        EXPECT_EQ(save->command_id(), 0xD100u);
        EXPECT_EQ(ring, keyboard);
    }
}

TEST_F(DialogTest, TheCloseBoxGivesTheCancelResult) {
    script.post([this] { PostMessageW(dialog(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(message_box(application, nullptr, L"Text", L"", MB_RETRYCANCEL), IDCANCEL);
}

TEST_F(DialogTest, AQuitRequestClosesTheDialogAndReachesTheOuterLoop) {
    script.post([] { PostQuitMessage(7); });
    EXPECT_EQ(message_box(application, nullptr, L"Text", L"Vantrel", MB_OKCANCEL), IDCANCEL);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(DialogTest, AnOwnerIsDisabledWhileTheBoxIsUpAndActiveAgainAfterwards) {
    Window owner(application);
    WindowOptions options;
    options.size = {300, 200};
    ASSERT_TRUE(owner.create(options));
    owner.show(SW_SHOWNORMAL);
    bool disabled_meanwhile = false;
    script.post([&] {
        disabled_meanwhile = !IsWindowEnabled(owner.hwnd());
        vantrel::testing::post_key(dialog(), VK_ESCAPE);
    });
    EXPECT_EQ(message_box(application, owner.hwnd(), L"Text", L"Vantrel", MB_OK), IDOK);
    EXPECT_TRUE(disabled_meanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
}

// While a box is up its owner takes no key and no click, even those that reach it: Wine hands a
// disabled window the keys when no window of the program is the foreground window. The keys
// go on to the box, which they were meant for.
TEST_F(DialogTest, AnOwnerTakesNoKeyNorClickWhileTheBoxIsUpAndTheKeysGoToTheBox) {
    Window owner(application);
    WindowOptions options;
    options.size = {300, 200};
    ASSERT_TRUE(owner.create(options));
    int invoked = 0;
    int keys = 0;
    auto content = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
    auto* const button =
        static_cast<modern::Button*>(content->add_child(std::make_unique<modern::Button>(1, L"Refresh")));
    button->on_invoked([&invoked] { ++invoked; });
    content->add_key_handler(modern::RoutingPhase::tunnel, [&keys](modern::KeyEvent&) { ++keys; });
    owner.set_content(std::move(content));
    owner.show(SW_SHOWNORMAL);
    owner.host().surface().relayout();
    ASSERT_TRUE(button->request_focus(modern::FocusOrigin::keyboard));
    const ui::graphics::Rect place = button->bounds_in_root();
    const LPARAM centre =
        MAKELPARAM(static_cast<int>(place.x + place.width / 2), static_cast<int>(place.y + place.height / 2));

    script.post([&] {
        SendMessageW(owner.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, centre);
        SendMessageW(owner.hwnd(), WM_LBUTTONUP, 0, centre);
        SendMessageW(owner.hwnd(), WM_SYSKEYDOWN, VK_F10, 0);
        SendMessageW(owner.hwnd(), WM_SYSKEYUP, VK_F10, 0);
        for (const UINT key : {VK_DOWN, VK_HOME, VK_ESCAPE}) {
            vantrel::testing::send_key(owner.hwnd(), key);
        }
        // After the keys passed on: should they not reach the box, it is answered all the same.
        script.post([this] { vantrel::testing::post_key(dialog(), VK_RETURN); });
    });
    EXPECT_EQ(message_box(application, owner.hwnd(), L"Text", L"Vantrel", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(invoked, 0);

    // Enabled again, the owner takes both.
    vantrel::testing::send_key(owner.hwnd(), VK_RETURN);
    EXPECT_GT(keys, 0);
    EXPECT_EQ(invoked, 1);
}

// Refuses the activation to the windows `owner` owns, but for one: as a window manager may keep
// the focus on a menu when a box opens.
class ActivationRefusal {
public:
    ActivationRefusal(HWND owner, HWND allowed)
        : owner_(owner),
          allowed_(allowed),
          hook_(SetWindowsHookExW(WH_CBT, &ActivationRefusal::procedure, nullptr, GetCurrentThreadId())) {
        current = this;
    }
    ~ActivationRefusal() {
        UnhookWindowsHookEx(hook_);
        current = nullptr;
    }
    ActivationRefusal(const ActivationRefusal&) = delete;
    ActivationRefusal& operator=(const ActivationRefusal&) = delete;

    bool hooked() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK procedure(int code, WPARAM wparam, LPARAM lparam) {
        const auto window = reinterpret_cast<HWND>(wparam);
        if (code == HCBT_ACTIVATE && current != nullptr && window != current->allowed_ &&
            GetWindow(window, GW_OWNER) == current->owner_) {
            return 1;
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static inline ActivationRefusal* current = nullptr;
    HWND owner_;
    HWND allowed_;
    HHOOK hook_;
};

// The question may open without the activation, while its owner still holds the menu popup
// that asked it and shows a tooltip: both are visible, enabled windows the owner owns. The menu
// closes as the question opens, and the keys Wine then hands the disabled owner answer the
// question, never the tooltip nor the menu.
TEST_F(DialogTest, TheKeysADisabledOwnerPassesAnswerItsBoxAloneAndItsMenuClosesAsTheBoxOpens) {
    constexpr DialogResult unanswered = 99;
    Window owner(application);
    WindowOptions options;
    options.size = {300, 200};
    ASSERT_TRUE(owner.create(options));
    auto content = std::make_unique<modern::StackPanel>(modern::Orientation::vertical, 0.0f);
    content->add_child(std::make_unique<modern::Button>(1, L"Refresh"))->set_tooltip(L"Reads the list again");
    owner.set_content(std::move(content));
    owner.show(SW_SHOWNORMAL);
    owner.host().surface().relayout();
    const HWND tooltip = owner.host().surface().tooltip_window();
    ASSERT_NE(tooltip, nullptr);

    const struct {
        const char* name;
        UINT key;
        DialogResult result;
    } cases[] = {{"Escape", VK_ESCAPE, IDCANCEL}, {"Enter", VK_RETURN, IDOK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modern::PopupWindow menu;
        std::vector<modern::MenuEntry> entries(1);
        entries[0].id = 7;
        entries[0].label = L"Block network access";
        entries[0].enabled = true;
        int chosen = 0;
        auto menu_view = std::make_unique<modern::MenuView>(
            std::move(entries), [&chosen](std::uint32_t) { ++chosen; }, modern::MenuLayout{200, 38, 10, 6});
        const ui::graphics::Size menu_size = menu_view->preferred_size();
        RECT anchor{};
        GetWindowRect(owner.hwnd(), &anchor);
        ASSERT_TRUE(menu.show(owner.hwnd(), anchor, std::move(menu_view), menu_size, application.palette(), 1.0f, false,
                              false));
        SetWindowPos(tooltip, HWND_TOPMOST, anchor.left, anchor.top, 160, 24, SWP_SHOWWINDOW | SWP_NOACTIVATE);
        ASSERT_EQ(GetActiveWindow(), menu.window());
        const ActivationRefusal refusal(owner.hwnd(), menu.window());
        ASSERT_TRUE(refusal.hooked());

        Dialog box(application);
        bool menu_open = true;
        bool tooltip_shown = false;
        script.post([&] {
            // After what opening the box posted.
            script.post([&] {
                menu_open = menu.is_visible();
                tooltip_shown = IsWindowVisible(tooltip) != FALSE;
                vantrel::testing::send_key(owner.hwnd(), c.key);
                // After the keys passed on: with no close on its way, they did not reach the box.
                script.post([&box] {
                    MSG pending{};
                    if (!PeekMessageW(&pending, box.hwnd(), WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) {
                        box.end(unanswered);
                    }
                });
            });
        });
        EXPECT_EQ(message_box(box, owner.hwnd(), L"Block network access for Northwind Browser?", L"Vantrel",
                              MB_OKCANCEL | MB_ICONQUESTION),
                  c.result);
        EXPECT_FALSE(menu_open);
        EXPECT_TRUE(tooltip_shown);
        EXPECT_EQ(chosen, 0);
        ShowWindow(tooltip, SW_HIDE);
    }
}

// Sees every window of this thread go: whether the owner was enabled again when the box went.
class DestroyWatch {
public:
    DestroyWatch() : hook_(SetWindowsHookExW(WH_CBT, &DestroyWatch::procedure, nullptr, GetCurrentThreadId())) {
        current = this;
    }
    ~DestroyWatch() {
        UnhookWindowsHookEx(hook_);
        current = nullptr;
    }
    DestroyWatch(const DestroyWatch&) = delete;
    DestroyWatch& operator=(const DestroyWatch&) = delete;

    bool hooked() const { return hook_ != nullptr; }

    HWND box = nullptr;
    HWND owner = nullptr;
    std::optional<bool> owner_enabled;  // when the box was destroyed

private:
    static LRESULT CALLBACK procedure(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HCBT_DESTROYWND && current != nullptr && reinterpret_cast<HWND>(wparam) == current->box) {
            current->owner_enabled = IsWindowEnabled(current->owner) != FALSE;
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static inline DestroyWatch* current = nullptr;
    HHOOK hook_;
};

// As the system's own dialogs do: a box destroyed while its owner is still disabled makes the
// system activate some other window first.
TEST_F(DialogTest, TheOwnerIsEnabledBeforeTheBoxGoesHoweverItEnds) {
    Window owner(application);
    WindowOptions options;
    options.size = {300, 200};
    ASSERT_TRUE(owner.create(options));
    owner.show(SW_SHOWNORMAL);
    const std::vector<std::pair<const char*, std::function<void(HWND)>>> endings = {
        {"escape", [](HWND box) { vantrel::testing::post_key(box, VK_ESCAPE); }},
        {"close box", [](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); }},
        {"quit", [](HWND) { PostQuitMessage(3); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        DestroyWatch watch;
        ASSERT_TRUE(watch.hooked());
        watch.owner = owner.hwnd();
        script.post([&, end = end] {
            watch.box = dialog();
            end(watch.box);
        });
        message_box(application, owner.hwnd(), L"Text", L"Vantrel", MB_OK);
        EXPECT_EQ(watch.owner_enabled, std::optional<bool>(true));
        EXPECT_EQ(GetActiveWindow(), owner.hwnd());
        MSG quit{};
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

TEST_F(DialogTest, ALanguageChangeWhileABoxIsUpRetitlesIt) {
    application.set_locale(L"en-US");
    std::wstring before;
    std::wstring after;
    script.post([&] {
        before = window_title(dialog());
        application.set_locale(L"zh-CN");
        after = window_title(dialog());
        vantrel::testing::post_key(dialog(), VK_ESCAPE);
    });
    MessageDialogOptions options;
    options.title = dialog_text(L"warning");
    options.message = modern::LocalizedText::literal(L"Text");
    EXPECT_EQ(show_message_dialog(application, options), IDOK);
    EXPECT_EQ(before, L"Warning");
    EXPECT_EQ(after, L"\x8B66\x544A");
}

TEST_F(DialogTest, ButtonsCarryTheirIdsButNoCommandARegistryCouldDisable) {
    std::vector<std::optional<std::uint32_t>> commands;
    std::vector<std::uint32_t> ids;
    bool all_enabled = true;
    script.post([&] {
        for (modern::Button* const button :
             vantrel::testing::buttons_of(*application.windows().back()->host().surface().content())) {
            commands.push_back(button->command());
            ids.push_back(button->command_id());
            all_enabled = all_enabled && button->is_enabled();
        }
        vantrel::testing::post_key(dialog(), VK_ESCAPE);
    });
    EXPECT_EQ(message_box(application, nullptr, L"Text", L"Vantrel", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0xD100, 0xD101, 0xD102}));
    EXPECT_EQ(commands, (std::vector<std::optional<std::uint32_t>>(3)));
    EXPECT_TRUE(all_enabled);
}

TEST_F(DialogTest, NothingToShowAnswersZero) {
    Dialog box(application);
    EXPECT_EQ(box.show_modal({}, nullptr, dialog_buttons(DialogButtons::ok)), 0);
    EXPECT_EQ(box.show_modal({}, std::make_unique<modern::Text>(modern::LocalizedText::literal(L"x")), {}), 0);
    EXPECT_FALSE(box.is_open());
}

}  // namespace
}  // namespace win32_ui::scaffold
