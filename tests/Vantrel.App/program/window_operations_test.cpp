// The page windows' agent operations end to end, driven through their commands: a block and a
// restore against the scripted agent with the blocked badge in pictures, a hung agent that
// gives a time-out and frees the serial gate, and the real agent without its filtering engine,
// whose failed rule the policies page lists for a retry and a restore.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/program/child_program.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/window/app_run.h"
#include "Vantrel.App/window/message_pump.h"
#include "Vantrel.App/window/window_rows.h"
#include "base/agent_endpoints.h"
#include "support/agent/fixture_programs.h"
#include "support/agent/test_pipe_client.h"
#include "support/graphics/window_capture.h"
#include "support/render_scene/png_writer.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;

std::int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A program that exists in every prefix, as a "file:" application of a scripted snapshot.
client::ApplicationSummary notepad() {
    client::ApplicationSummary application;
    application.key = "file:c:\\windows\\system32\\notepad.exe";
    application.display_name = "Notepad";
    application.image_path = "C:\\windows\\system32\\notepad.exe";
    return application;
}

runtime::MonitorSnapshot scripted_snapshot() {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    snapshot.applications = {notepad()};
    snapshot.application_count = 1;
    return snapshot;
}

class WindowOperationsTest : public ::testing::Test {
protected:
    struct Box {
        std::wstring text;
        UINT type;
    };

    WindowOperationsTest() : application_(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800), actions_(worker_) {
        services_.instance = GetModuleHandleW(nullptr);
        services_.application = &application_;
        services_.icon_cache = std::make_shared<ApplicationIconCache>(nullptr, agent_icon_folders());
        services_.steady_now = steady_nanoseconds;
        services_.settings = SettingsStore(HKEY_CURRENT_USER, settings_key(), settings_key() + L"\\Fallback");
        services_.settings.save_language(L"en-US");
        services_.agent = std::make_shared<QueryPipeAgentClient>();
        services_.serial_actions = &actions_;
        // Questions are answered Yes, every box is recorded; none blocks the test.
        services_.message_box = [this](HWND, const std::wstring& text, const std::wstring&, UINT type) {
            boxes_.push_back({text, type});
            return (type & MB_YESNO) == MB_YESNO ? IDYES : IDOK;
        };
    }
    ~WindowOperationsTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, settings_key().c_str()); }

    static std::wstring settings_key() {
        return L"Software\\Kelvarix\\VantrelTests\\Operations" + std::to_wstring(GetCurrentProcessId());
    }

    std::wstring text_of(const wchar_t* key) const { return text(application_, key); }

    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = testing::state_wait_limit) {
        return testing::pump_until(*windows_, done, limit);
    }

    // The windows without a live monitor session, fed one scripted snapshot instead.
    void open() {
        windows_.emplace(services_);
        ASSERT_TRUE(windows_->open_main(SW_SHOWNORMAL));
        main().apply_snapshot(scripted_snapshot());
    }

    VantrelApp& main() { return *windows_->windows().front(); }

    void select(VantrelApp& window, std::uint64_t key) { ASSERT_TRUE(testing::select_row(*windows_, window, key)); }

    void command(VantrelApp& window, std::uint32_t id) { PostMessageW(window.window().hwnd(), wm_app_command, id, 0); }

    // Waits for the next box after those already seen.
    std::optional<Box> next_box(std::size_t& seen, std::chrono::milliseconds limit = testing::state_wait_limit) {
        if (!pump_until([&] { return boxes_.size() > seen; }, limit)) {
            return std::nullopt;
        }
        return boxes_[seen++];
    }

    void picture(VantrelApp& window, const wchar_t* file) {
        SetWindowPos(window.window().hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
        pump_until({}, 1s);
        const auto captured = testing::capture_client_area(window.window().hwnd());
        EXPECT_EQ(render_scene::write_opaque_png(file, *captured), S_OK);
    }

    win32_ui::scaffold::Application application_;
    BackgroundWorker worker_;
    SerialActions actions_;
    AppServices services_;
    std::vector<Box> boxes_;
    std::optional<PageWindows> windows_;
};

TEST_F(WindowOperationsTest, ABlockOfARowSendsTheApplicationPolicyShowsTheBadgeAndARestoreRemovesIt) {
    testing::ChildProgram agent(testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM), L"busy --seconds 90", true);
    ASSERT_NE(agent.read_line().find("serving"), std::string::npos);
    // A scripted page-0 row: windows torn down after a live monitor session now and then
    // corrupt Wine's heap, which is not this test's subject.
    ASSERT_NO_THROW(testing::wait_for_listening_server(query_pipe_name));
    open();
    const client::ApplicationSummary chosen = notepad();
    const std::uint64_t key = row_key_hash(chosen.key);
    select(main(), key);
    command(main(), cmd_block);

    std::size_t seen = 0;
    auto question = next_box(seen);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text.starts_with(text_of(L"message.block_confirm"))) << question->text;
    // The policy list the window asks for at once comes first; then the block.
    std::string request;
    for (int i = 0; i < 10 && request.find("enableNetworkPolicy") == std::string::npos; ++i) {
        request = agent.read_line();
    }
    const std::string id = "vantrel-application-" + std::to_string(row_key_hash(chosen.key + chosen.image_path));
    EXPECT_NE(request.find("\"enableNetworkPolicy\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"" + id + "\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"scope\":0"), std::string::npos) << request;
    EXPECT_NE(request.find("\"win32-ui-main\""), std::string::npos) << request;

    ASSERT_TRUE(pump_until([&] {
        const TextRow* shown = testing::row_with_key(main(), key);
        return shown != nullptr && shown->network_state == NetworkBlockState::blocked;
    }));
    EXPECT_EQ(boxes_.size(), seen) << "the block succeeded silently";
    picture(main(), L"operations-blocked-badge.png");

    command(main(), cmd_block);
    question = next_box(seen);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text.starts_with(text_of(L"message.restore_confirm"))) << question->text;
    ASSERT_TRUE(pump_until([&] {
        const TextRow* shown = testing::row_with_key(main(), key);
        return shown != nullptr && shown->network_state == NetworkBlockState::none;
    }));
    EXPECT_EQ(boxes_.size(), seen);
    picture(main(), L"operations-restored.png");
}

TEST_F(WindowOperationsTest, AHungAgentGivesATimeOutAndASecondBlockIsRefusedMeanwhile) {
    testing::ChildProgram agent(testing::fixture_program(VANTREL_FAKE_AGENT_PROGRAM), L"hang --seconds 90", true);
    ASSERT_NE(agent.read_line().find("serving"), std::string::npos);
    ASSERT_NO_THROW(testing::wait_for_listening_server(query_pipe_name));
    open();
    select(main(), row_key_hash(notepad().key));

    command(main(), cmd_block);
    std::size_t seen = 0;
    ASSERT_TRUE(next_box(seen));  // the question
    command(main(), cmd_block);
    ASSERT_TRUE(next_box(seen));  // the question again
    auto refused = next_box(seen);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, text_of(L"message.operation_running"));
    EXPECT_EQ(refused->type, static_cast<UINT>(MB_ICONERROR));

    // How long the call waits is the query client's to keep (tested on a still clock there).
    const auto timed_out = next_box(seen);
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(timed_out->text, L"The Agent did not answer in time");
    EXPECT_EQ(timed_out->type, static_cast<UINT>(MB_ICONERROR));

    command(main(), cmd_block);
    ASSERT_TRUE(next_box(seen));  // the question
    EXPECT_TRUE(pump_until([&] { return actions_.busy(); })) << "the second block was accepted";
    EXPECT_FALSE(pump_until([&] { return boxes_.size() > seen; }, 500ms));
}

TEST_F(WindowOperationsTest, TheRealAgentWithoutFilteringEngineListsTheFailedRuleForARetryAndARestore) {
    testing::ChildProgram agent(testing::fixture_program(VANTREL_APP_PROGRAM), L"--agent-host", false);
    ASSERT_NO_THROW(testing::wait_for_listening_server(query_pipe_name));
    open();
    select(main(), row_key_hash(notepad().key));
    command(main(), cmd_block);
    std::size_t seen = 0;
    ASSERT_TRUE(next_box(seen));  // the question
    const auto failed = next_box(seen);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->type, static_cast<UINT>(MB_ICONERROR));

    PageRequest policies;
    policies.page = PageKind::policies;
    windows_->open_page_window(std::move(policies));
    ASSERT_EQ(windows_->windows().size(), 2u);
    VantrelApp& page = *windows_->windows()[1];
    const std::string id = "vantrel-application-" + std::to_string(row_key_hash(notepad().key + notepad().image_path));
    const std::uint64_t rule = row_key_hash(id);
    ASSERT_TRUE(pump_until([&] { return testing::row_with_key(page, rule) != nullptr; }));
    const TextRow& listed = *testing::row_with_key(page, rule);
    EXPECT_NE(std::find(listed.cells.begin(), listed.cells.end(), text_of(L"status.policy_failed")),
              listed.cells.end());
    select(page, rule);
    ASSERT_NE(page.selected_policy(), nullptr);
    EXPECT_EQ(page.selected_policy()->enforcementState, 4);  // failed: the retry acts on it
    // The box showed the agent's own message of the failure: FwpmEngineOpen0's 1764 in words.
    EXPECT_EQ(page.selected_policy()->lastErrorCode, 1764u);
    const std::wstring agent_message = to_utf16(page.selected_policy()->lastErrorMessage);
    EXPECT_FALSE(agent_message.empty());
    EXPECT_EQ(failed->text, agent_message);
    picture(page, L"operations-failed-rule.png");

    command(page, cmd_retry);
    const auto retried = next_box(seen);
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->text, agent_message);

    command(page, cmd_restore);
    const auto question = next_box(seen);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->text.starts_with(text_of(L"message.restore_rule"))) << question->text;
    EXPECT_TRUE(pump_until([&] { return testing::row_with_key(page, rule) == nullptr; }));
    EXPECT_EQ(boxes_.size(), seen) << (boxes_.size() > seen ? boxes_.back().text : L"");
    picture(page, L"operations-rule-restored.png");
}

}  // namespace
}  // namespace vantrel::ui
