// The main window's question whether to run the agent elevated, in a real window with the
// scaffold's own box: when it comes, and that it closes itself once the agent is back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/page_windows.h"
#include "support/scaffold/modal_script.h"
#include "win32_ui/platform/modal_window.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;
using runtime::MonitorState;

class RecordingShellActions final : public ShellActions {
public:
    void launch(HWND, const std::wstring&) override {}
    void show_in_folder(const std::wstring&) override {}
    DWORD start_elevated(HWND, const std::wstring&, const std::wstring& parameters) override {
        started.push_back(parameters);
        return ERROR_SUCCESS;
    }
    std::vector<std::wstring> started;
};

// The message box `owner` waits for while the question is open.
HWND open_box(HWND owner) {
    return win32_ui::platform::modal_window_of(owner);
}

runtime::MonitorSnapshot word(MonitorState state, bool offered) {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = state;
    snapshot.offer_elevated_start = offered;
    snapshot.message = state == MonitorState::unavailable ? "WaitNamedPipeW failed" : "";
    return snapshot;
}

class ElevationQuestionTest : public ::testing::Test {
protected:
    ElevationQuestionTest()
        : settings_key_(L"Software\\Kelvarix\\VantrelTests\\Elevation" + std::to_wstring(GetCurrentProcessId())),
          application_(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800) {
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ApplicationIconCache>(nullptr, std::vector<std::wstring>{});
        services_.steady_now = [this] { return now_ns_; };
        services_.settings = SettingsStore(HKEY_CURRENT_USER, settings_key_, settings_key_ + L"\\Fallback");
        services_.settings.save_language(L"en-US");
        services_.shell_actions = &shell_actions_;  // and no message box seam: the scaffold's box
    }
    ~ElevationQuestionTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, settings_key_.c_str()); }

    void at(std::chrono::milliseconds time) { now_ns_ = std::chrono::nanoseconds(time).count(); }

    std::wstring settings_key_;
    win32_ui::scaffold::Application application_;
    RecordingShellActions shell_actions_;
    AppServices services_;
    std::int64_t now_ns_ = 0;
};

TEST_F(ElevationQuestionTest, ComesOnceTheAgentHasBeenAwayAWhileAndClosesItselfWhenItIsBack) {
    PageWindows windows(services_);
    ASSERT_TRUE(windows.open_main(SW_SHOWNORMAL));
    VantrelApp& main = *windows.windows().front();
    const HWND owner = main.window().hwnd();
    testing::ModalScript script;
    // Runs inside a box that opened on an applied snapshot (or later, when none did): a box
    // that should not have come is noted and declined, so the test goes on.
    HWND early = nullptr;
    const auto apply_expecting_no_box = [&](MonitorState state, bool offered) {
        script.post([&] {
            if (const HWND box = open_box(owner)) {
                early = box;
                testing::post_key(box, VK_ESCAPE);
            }
        });
        main.apply_snapshot(word(state, offered));
        testing::pump_until(windows, nullptr, 200ms);
    };

    apply_expecting_no_box(MonitorState::unavailable, true);
    at(2900ms);
    apply_expecting_no_box(MonitorState::unavailable, true);
    EXPECT_EQ(early, nullptr);

    // Held long enough: the next snapshot asks. The agent comes back while the box is open.
    HWND asked = nullptr;
    at(3000ms);
    script.post([&] {
        asked = open_box(owner);
        at(3500ms);
        main.apply_snapshot(word(MonitorState::monitoring, false));
    });
    main.apply_snapshot(word(MonitorState::unavailable, true));  // returns once the box has gone
    EXPECT_NE(asked, nullptr);
    EXPECT_EQ(open_box(owner), nullptr);
    EXPECT_TRUE(shell_actions_.started.empty());
    EXPECT_TRUE(IsWindowEnabled(owner));

    // A later outage asks again, this time through the window's own timer: no snapshot
    // comes while the service is waited for. No is an answer: nothing asks after it.
    at(10000ms);
    apply_expecting_no_box(MonitorState::unavailable, true);
    at(13000ms);
    std::atomic<bool> declined{false};
    std::jthread user([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (const HWND box = open_box(owner)) {
                testing::post_key(box, VK_ESCAPE);
                declined = true;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    ASSERT_TRUE(testing::pump_until(
        windows, [&] { return declined && open_box(owner) == nullptr; }, 10s));
    user.join();
    apply_expecting_no_box(MonitorState::monitoring, false);
    at(20000ms);
    apply_expecting_no_box(MonitorState::unavailable, true);
    at(30000ms);
    apply_expecting_no_box(MonitorState::unavailable, true);
    EXPECT_EQ(early, nullptr);
    EXPECT_TRUE(shell_actions_.started.empty());
}

}  // namespace
}  // namespace vantrel::ui
