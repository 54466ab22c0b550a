// The process frame: the rates of the adapters page, the single-instance guard, the GeoIP
// folders and the choice of the agent-host mode.
#include <gtest/gtest.h>

#include <vector>

#include "Vantrel.App/window/adapter_rates.h"
#include "Vantrel.App/window/app_run.h"
#include "Vantrel.App/window/frontend_instance_guard.h"
#include "Vantrel.App/window/geoip_folders.h"

namespace vantrel::ui {
namespace {

constexpr std::int64_t second = 1'000'000'000;

client::NetworkInterfaceInfo interface_with(std::uint64_t luid, std::uint64_t received, std::uint64_t sent) {
    client::NetworkInterfaceInfo info;
    info.luid = luid;
    info.alias = L"Ethernet";
    info.bytes_received = received;
    info.bytes_sent = sent;
    return info;
}

TEST(AdapterRateTrackerTest, TheFirstReadingShowsZeroAndTheSecondTheOctetsPerSecond) {
    AdapterRateTracker tracker;
    const auto first = tracker.update({interface_with(7, 1000, 500)}, 10 * second);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].receive_rate, 0u);
    EXPECT_EQ(first[0].send_rate, 0u);
    const auto second_reading = tracker.update({interface_with(7, 5000, 2500)}, 12 * second);
    EXPECT_EQ(second_reading[0].receive_rate, 2000u);
    EXPECT_EQ(second_reading[0].send_rate, 1000u);
    EXPECT_EQ(second_reading[0].alias, L"Ethernet");
    EXPECT_EQ(second_reading[0].received_octets, 5000u);
}

TEST(AdapterRateTrackerTest, AReadingTooSoonOrACounterThatRestartedShowsZeroAndStartsANewInterval) {
    AdapterRateTracker tracker;
    tracker.update({interface_with(7, 1000, 1000)}, 0);
    const auto soon = tracker.update({interface_with(7, 2000, 2000)}, second / 20);
    EXPECT_EQ(soon[0].receive_rate, 0u);
    const auto reset = tracker.update({interface_with(7, 10, 10)}, second);
    EXPECT_EQ(reset[0].receive_rate, 0u);
    const auto after = tracker.update({interface_with(7, 410, 210)}, 3 * second);
    EXPECT_EQ(after[0].receive_rate, 200u);
    EXPECT_EQ(after[0].send_rate, 100u);
}

TEST(AdapterRateTrackerTest, AnInterfaceThatComesBackMeasuresAgainstItsOldEntry) {
    AdapterRateTracker tracker;
    tracker.update({interface_with(7, 0, 0), interface_with(8, 0, 0)}, 0);
    tracker.update({interface_with(8, 100, 100)}, 2 * second);
    const auto back = tracker.update({interface_with(7, 4000, 0), interface_with(8, 100, 100)}, 4 * second);
    EXPECT_EQ(back[0].luid, 7u);
    EXPECT_EQ(back[0].receive_rate, 1000u);
}

TEST(FrontendInstanceGuardTest, ASecondGuardFindsTheFirstRunning) {
    const std::wstring name = L"Local\\Vantrel.Test.Frontend." + std::to_wstring(GetCurrentProcessId());
    FrontendInstanceGuard first;
    ASSERT_EQ(first.acquire(name), FrontendInstanceGuard::State::created);
    EXPECT_EQ(first.error(), 0u);
    FrontendInstanceGuard second;
    EXPECT_EQ(second.acquire(name), FrontendInstanceGuard::State::already_running);
    EXPECT_EQ(second.error(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    first.release();
    FrontendInstanceGuard third;
    EXPECT_EQ(third.acquire(name), FrontendInstanceGuard::State::created);
}

TEST(RunTest, ASecondFrontendShowsItsMessageAndEndsWithZeroWithoutAWindow) {
    const std::wstring name = L"Local\\Vantrel.Test.Run." + std::to_wstring(GetCurrentProcessId());
    FrontendInstanceGuard running;
    ASSERT_EQ(running.acquire(name), FrontendInstanceGuard::State::created);
    // Counted on this thread only: other test programs make scaffold windows meanwhile.
    const auto scaffold_windows = [] {
        int count = 0;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM found) {
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                if (std::wstring_view(name) == win32_ui::scaffold::scaffold_window_class) {
                    ++*reinterpret_cast<int*>(found);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&count));
        return count;
    };
    const int windows_before = scaffold_windows();
    int messages = 0;
    bool started = false;
    RunSeams seams;
    seams.mutex_name = name;
    seams.show_already_running = [&] { ++messages; };
    seams.started = [&](PageWindows&) { started = true; };
    EXPECT_EQ(run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams), 0);
    EXPECT_EQ(messages, 1);
    EXPECT_FALSE(started);
    EXPECT_EQ(scaffold_windows(), windows_before);
}

TEST(RunTest, TheMessageLoopEndsWithTheQuitCodeOrWithOneWhenGettingAMessageFails) {
    PageWindows windows(AppServices{});
    struct Case {
        std::vector<BOOL> results;  // what each call answers; the last one ends the loop
        int exit_code;
    };
    for (const Case& test : {Case{{1, 1, 0}, 7}, Case{{1, -1}, 1}, Case{{-1}, 1}}) {
        std::size_t calls = 0;
        const int exit_code = run_message_loop(windows, [&](MSG& message) {
            message = MSG{};
            message.message = WM_NULL;
            message.wParam = 7;  // a failed call leaves a stale wParam behind
            return test.results[calls++];
        });
        EXPECT_EQ(exit_code, test.exit_code);
        EXPECT_EQ(calls, test.results.size());
    }
}

TEST(GeoIpFoldersTest, WithoutKnownFoldersAndInstallPathsOnlyTheProgramFolderCounts) {
    GeoIpFolderSources sources;
    sources.executable_folder = L"C:\\Program Files\\Vantrel";
    sources.install_path = [](const wchar_t*) { return std::filesystem::path(); };
    const auto folders = geoip_search_folders(sources);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], std::filesystem::path(L"C:\\Program Files\\Vantrel"));
    EXPECT_EQ(folders[1], std::filesystem::path(L"C:\\Program Files\\Vantrel\\Data\\GeoIP"));
}

TEST(GeoIpFoldersTest, ListsEveryPlaceInSearchOrder) {
    GeoIpFolderSources sources;
    sources.executable_folder = L"C:\\App";
    sources.local_app_data = L"C:\\Local";
    sources.program_data = L"C:\\Shared";
    sources.install_path = [](const wchar_t* subkey) {
        return std::wstring_view(subkey).ends_with(L"Win32UI") ? std::filesystem::path(L"D:\\Old")
                                                               : std::filesystem::path();
    };
    const std::vector<std::filesystem::path> expected = {
        L"C:\\App", L"C:\\Local\\Vantrel\\GeoIP", L"C:\\Shared\\Vantrel\\GeoIP", L"C:\\App\\Data\\GeoIP",
        L"D:\\Old", L"D:\\Old\\Data\\GeoIP"};
    EXPECT_EQ(geoip_search_folders(sources), expected);
}

TEST(AgentHostCommandLineTest, OnlyExactlyTheSwitchAloneRunsTheAgent) {
    const wchar_t* alone[] = {L"Vantrel.App.exe", L"--agent-host"};
    const wchar_t* upper[] = {L"Vantrel.App.exe", L"--AGENT-HOST"};
    const wchar_t* more[] = {L"Vantrel.App.exe", L"--agent-host", L"x"};
    const wchar_t* none[] = {L"Vantrel.App.exe"};
    EXPECT_TRUE(is_agent_host_command_line(2, alone));
    EXPECT_FALSE(is_agent_host_command_line(2, upper));
    EXPECT_FALSE(is_agent_host_command_line(3, more));
    EXPECT_FALSE(is_agent_host_command_line(1, none));
}

TEST(AgentHostCommandLineTest, TheAgentRunsServeWithTheProgramsOwnNameAndItsCodeComesBack) {
    std::vector<std::wstring> seen;
    const int code = run_agent_host(L"C:\\Vantrel\\Vantrel.App.exe", [&](int argc, wchar_t** argv) {
        for (int i = 0; i < argc; ++i) {
            seen.emplace_back(argv[i]);
        }
        return 7;
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"C:\\Vantrel\\Vantrel.App.exe", L"--serve"}));
}

}  // namespace
}  // namespace vantrel::ui
