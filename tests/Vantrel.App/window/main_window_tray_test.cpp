// The main window in the notification area, against a recording shell (the test display has
// no tray host): close hides while the icon exists, activation and Open bring the window back,
// Exit goes through the exit request.
#include "Vantrel.App/window/main_window_tray.h"

#include <gtest/gtest.h>

#include <vector>

#include "Vantrel.App/window/commands.h"
#include "win32_ui/scaffold/application.h"

namespace vantrel::ui {
namespace {

using win32_ui::scaffold::CloseAction;

class RecordingShell final : public win32_ui::scaffold::ShellNotify {
public:
    bool notify(DWORD message, NOTIFYICONDATAW& data) override {
        calls.push_back({message, data});
        return !refuse_add || message != NIM_ADD;
    }

    std::vector<std::pair<DWORD, NOTIFYICONDATAW>> calls;
    bool refuse_add = false;
};

void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

class MainWindowTrayTest : public ::testing::Test {
protected:
    MainWindowTrayTest() {
        win32_ui::scaffold::WindowOptions options;
        options.title = L"Vantrel";
        options.size = {320, 200};
        EXPECT_TRUE(window_.create(options));
        window_.show(SW_SHOWNORMAL);
        window_.on_close([this] { return close_request_action(true, closing_, tray_.has_icon()); });
    }

    bool install() {
        return install_main_tray(
            tray_, window_, LoadIconW(nullptr, IDI_APPLICATION),
            [](std::wstring_view key) { return std::wstring(key); }, [this] { ++exit_requests_; });
    }
    bool visible() const { return IsWindowVisible(window_.hwnd()) != FALSE; }
    // The version-4 form of an icon event.
    void icon_event(UINT event) { tray_.handle_message(wm_app_tray, 0, MAKELPARAM(event, tray_icon_id)); }

    win32_ui::scaffold::Application application_{win32_ui::ui::graphics::ThemeMode::light, 0x00D77800};
    RecordingShell shell_;
    win32_ui::scaffold::Window window_{application_};
    win32_ui::scaffold::TrayMenu tray_{application_, shell_};
    bool closing_ = false;
    int exit_requests_ = 0;
};

TEST(MainWindowTrayRuleTest, CloseRequestActionHidesOnlyTheMainWindowWithAnIconThatIsNotExiting) {
    EXPECT_EQ(close_request_action(true, false, true), CloseAction::hide);
    EXPECT_EQ(close_request_action(true, true, true), CloseAction::close);
    EXPECT_EQ(close_request_action(true, false, false), CloseAction::close);
    EXPECT_EQ(close_request_action(false, false, true), CloseAction::close);
}

TEST_F(MainWindowTrayTest, TheIconCarriesTheProgramsOptions) {
    ASSERT_TRUE(install());
    ASSERT_FALSE(shell_.calls.empty());
    const auto& [message, data] = shell_.calls.front();
    EXPECT_EQ(message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(data.hWnd, window_.hwnd());
    EXPECT_EQ(data.uID, 1u);
    EXPECT_EQ(data.uCallbackMessage, static_cast<UINT>(WM_APP + 0x313));
    EXPECT_STREQ(data.szTip, L"Vantrel");
    EXPECT_TRUE(tray_.has_icon());
}

TEST_F(MainWindowTrayTest, CloseHidesWhileTheIconExistsAndActivationRestoresAMinimisedWindow) {
    ASSERT_TRUE(install());
    window_.show(SW_MINIMIZE);
    SendMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window_.is_open());
    EXPECT_FALSE(visible());

    icon_event(WM_LBUTTONUP);  // not an activation
    EXPECT_FALSE(visible());
    icon_event(NIN_SELECT);
    pump();
    EXPECT_TRUE(visible());
    EXPECT_FALSE(IsIconic(window_.hwnd()));

    for (const UINT activation : {static_cast<UINT>(WM_LBUTTONDBLCLK), static_cast<UINT>(NIN_KEYSELECT)}) {
        SendMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
        EXPECT_FALSE(visible());
        icon_event(activation);
        EXPECT_TRUE(visible()) << activation;
    }
}

TEST_F(MainWindowTrayTest, OpenRestoresExitAsksForTheExitCommandOthersDoNothing) {
    ASSERT_TRUE(install());
    window_.show(SW_HIDE);
    run_tray_command(cmd_exit, window_, [this] { ++exit_requests_; });  // not a tray entry
    run_tray_command(tray_exit + 1, window_, [this] { ++exit_requests_; });
    EXPECT_FALSE(visible());
    EXPECT_EQ(exit_requests_, 0);
    run_tray_command(tray_open, window_, [this] { ++exit_requests_; });
    EXPECT_TRUE(visible());
    run_tray_command(tray_exit, window_, [this] { ++exit_requests_; });
    EXPECT_EQ(exit_requests_, 1);
}

TEST_F(MainWindowTrayTest, ExitRemovesTheIconBeforeTheWindowCloses) {
    ASSERT_TRUE(install());
    // What the Exit command does.
    closing_ = true;
    tray_.remove_icon();
    EXPECT_EQ(shell_.calls.back().first, static_cast<DWORD>(NIM_DELETE));
    SendMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(window_.is_open());
}

TEST_F(MainWindowTrayTest, WithoutAnIconCloseEndsTheWindow) {
    shell_.refuse_add = true;
    EXPECT_FALSE(install());
    EXPECT_FALSE(tray_.has_icon());
    SendMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(window_.is_open());
}

}  // namespace
}  // namespace vantrel::ui
