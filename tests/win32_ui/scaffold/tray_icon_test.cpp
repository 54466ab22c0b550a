// The notification-area icon and its menu against a recording shell: what is added, in which
// form, what comes back when the taskbar returns, and the menu a right click opens once.
#include "win32_ui/scaffold/tray_menu.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/platform/test_window.h"
#include "win32_ui/scaffold/scaffold_fixture.h"

namespace win32_ui::scaffold {
namespace {

using vantrel::testing::pump_messages;

constexpr UINT callback_message = WM_APP + 0x313;
constexpr UINT menu_message = WM_APP + 0x314;

// Keeps a copy of each call and fails the messages it was told to.
class RecordingShell final : public ShellNotify {
public:
    struct Call {
        DWORD message;
        NOTIFYICONDATAW data;
    };
    bool notify(DWORD message, NOTIFYICONDATAW& data) override {
        calls.push_back({message, data});
        return message != failing && message != failing_too;
    }
    std::vector<DWORD> messages() const {
        std::vector<DWORD> sent;
        for (const Call& call : calls) {
            sent.push_back(call.message);
        }
        return sent;
    }

    std::vector<Call> calls;
    DWORD failing = 0xFFFF;
    DWORD failing_too = 0xFFFF;
};

// A right-click in the version-4 form.
LPARAM icon_event(UINT event, UINT icon = 1) {
    return MAKELPARAM(event, icon);
}

class TrayIconTest : public testing::ScaffoldTest {
protected:
    TrayIconOptions options() const {
        TrayIconOptions options;
        options.window = window.handle();
        options.callback_message = callback_message;
        options.menu_message = menu_message;
        options.icon = LoadIconW(nullptr, IDI_APPLICATION);
        options.tooltip = L"Vantrel";
        return options;
    }

    vantrel::testing::TestWindow window{200, 100};
    RecordingShell shell;
};

TEST_F(TrayIconTest, AddsTheIconInTheVersion4FormWithItsTipCutTo127Characters) {
    TrayIcon icon(shell);
    TrayIconOptions long_tip = options();
    long_tip.tooltip = std::wstring(200, L'x');
    ASSERT_TRUE(icon.install(long_tip));
    ASSERT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
    const NOTIFYICONDATAW& added = shell.calls[0].data;
    EXPECT_EQ(added.cbSize, 976u);
    EXPECT_EQ(added.hWnd, window.handle());
    EXPECT_EQ(added.uID, 1u);
    // Under version 4 the shell shows the plain tip only when asked to.
    EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
    EXPECT_EQ(added.uCallbackMessage, callback_message);
    EXPECT_EQ(std::wstring(added.szTip), std::wstring(127, L'x'));
    EXPECT_EQ(shell.calls[1].data.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_TRUE(icon.is_added());
    EXPECT_TRUE(icon.uses_version4());

    icon.remove();
    EXPECT_EQ(shell.messages().back(), static_cast<DWORD>(NIM_DELETE));
    EXPECT_FALSE(icon.is_added());
}

TEST_F(TrayIconTest, IncompleteOptionsAndARefusedAddLeaveNoIcon) {
    TrayIcon icon(shell);
    TrayIconOptions same_messages = options();
    same_messages.menu_message = callback_message;
    TrayIconOptions no_id = options();
    no_id.id = 0;
    TrayIconOptions no_icon = options();
    no_icon.icon = nullptr;
    TrayIconOptions dead_window = options();
    dead_window.window = reinterpret_cast<HWND>(0x1234);
    for (const TrayIconOptions& incomplete : {same_messages, no_id, no_icon, dead_window}) {
        EXPECT_FALSE(icon.install(incomplete));
    }
    EXPECT_TRUE(shell.calls.empty());

    shell.failing = NIM_ADD;
    EXPECT_FALSE(icon.install(options()));
    EXPECT_FALSE(icon.is_added());
    EXPECT_EQ(shell.messages(), std::vector<DWORD>{NIM_ADD});
}

TEST_F(TrayIconTest, ARefusedVersionKeepsTheIconAndMatchesCallbacksByWparam) {
    TrayIcon icon(shell);
    shell.failing = NIM_SETVERSION;
    ASSERT_TRUE(icon.install(options()));
    EXPECT_TRUE(icon.is_added());
    EXPECT_FALSE(icon.uses_version4());
    EXPECT_EQ(icon.decode(callback_message, 1, WM_LBUTTONDBLCLK), TrayEvent::activate);
}

TEST_F(TrayIconTest, TheReturningTaskbarGetsTheIconBack) {
    TrayIcon icon(shell);
    ASSERT_TRUE(icon.install(options()));
    shell.calls.clear();
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    EXPECT_EQ(icon.decode(taskbar_created, 0, 0), TrayEvent::handled);
    EXPECT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
}

TEST_F(TrayIconTest, ARightClickOpensTheMenuOnceWhenTheRequestComesBack) {
    TrayMenu tray(application, shell);
    tray.set_entries_provider([] {
        modern::MenuEntry open;
        open.id = 1;
        open.label = L"Open";
        return std::vector<modern::MenuEntry>{open};
    });
    ASSERT_TRUE(tray.add_icon(options()));

    EXPECT_TRUE(tray.handle_message(callback_message, 0, icon_event(WM_RBUTTONUP)));
    EXPECT_TRUE(tray.handle_message(callback_message, 0, icon_event(WM_RBUTTONUP)));  // pending: no second post
    MSG request{};
    ASSERT_TRUE(PeekMessageW(&request, window.handle(), menu_message, menu_message, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&request, window.handle(), menu_message, menu_message, PM_NOREMOVE));
    EXPECT_TRUE(tray.handle_message(menu_message, 0, 0));
    EXPECT_TRUE(tray.popup().is_visible());

    application.set_locale(application.locale() == L"en-US" ? L"zh-CN" : L"en-US");  // closes the menu
    EXPECT_FALSE(tray.popup().is_visible());
    EXPECT_FALSE(tray.handle_message(WM_TIMER, 0, 0));
}

TEST_F(TrayIconTest, AMenuWithoutEntriesDoesNotOpen) {
    TrayMenu tray(application, shell);
    tray.set_entries_provider([] { return std::vector<modern::MenuEntry>{}; });
    ASSERT_TRUE(tray.add_icon(options()));
    EXPECT_FALSE(tray.show_menu({10, 10}));
    EXPECT_FALSE(tray.popup().is_visible());
}

}  // namespace
}  // namespace win32_ui::scaffold
