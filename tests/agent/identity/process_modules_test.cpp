#include "agent/identity/process_modules.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/identity/lexical_path.h"
#include "agent/identity/system_time.h"
#include "base/own_executable.h"
#include "child_process.h"

namespace vantrel {
namespace {

constexpr std::int64_t captured = 133'000'000'000'000'000;

ProcessModuleEntry module(std::wstring name, std::wstring path, bool main = false) {
    return {std::move(name), std::move(path), 0x10000, 0x2000, main};
}

std::vector<std::wstring> names_of(const std::vector<ProcessModuleEntry>& modules) {
    std::vector<std::wstring> names;
    for (const ProcessModuleEntry& item : modules) {
        names.push_back(item.name);
    }
    return names;
}

TEST(ModuleListErrorTest, NamesEachWin32Error) {
    const std::tuple<std::uint32_t, const char*, const char*> cases[] = {
        {87, "processExited", "The process is no longer running."},
        {1168, "processExited", "The process is no longer running."},
        {5, "accessDenied", "Windows denied access to the process modules."},
        {299, "snapshotUnavailable", "Windows could not read the complete module list."},
        {1392, "snapshotUnavailable", "Windows error 1392."},
        {24, "snapshotUnavailable", "Windows error 24."},
        {4294967295u, "snapshotUnavailable", "Windows error 4294967295."},
    };
    for (const auto& [error, code, message] : cases) {
        const ProcessModuleList list = module_list_error(error, captured);
        EXPECT_EQ(list.error_code, code) << error;
        EXPECT_EQ(list.error_message, message) << error;
        EXPECT_EQ(list.captured_utc_100ns, captured);
        EXPECT_TRUE(list.modules.empty());
    }
}

// Hands out `count` modules, then `end_error`.
ModuleReader reader_of(std::size_t count, std::uint32_t end_error = ERROR_NO_MORE_FILES) {
    return [count, end_error, next = std::size_t{0}](bool first, ProcessModuleEntry& entry) mutable -> std::uint32_t {
        next = first ? 0 : next + 1;
        if (next == count) {
            return end_error;
        }
        entry = module(L"m" + std::to_wstring(next) + L".dll", L"C:\\m" + std::to_wstring(next) + L".dll");
        return 0;
    };
}

TEST(ReadModuleListTest, MarksOnlyTheFirstModuleAsMainImage) {
    const ProcessModuleList list = read_module_list(reader_of(3), captured);
    EXPECT_TRUE(list.error_code.empty());
    EXPECT_EQ(list.captured_utc_100ns, captured);
    EXPECT_EQ(list.modules,
              (std::vector<ProcessModuleEntry>{module(L"m0.dll", L"C:\\m0.dll", true), module(L"m1.dll", L"C:\\m1.dll"),
                                               module(L"m2.dll", L"C:\\m2.dll")}));
}

TEST(ReadModuleListTest, EndsAtTheLimitOrAtAnError) {
    struct Case {
        std::size_t count;
        std::uint32_t end_error;
        std::size_t modules;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {0, ERROR_NO_MORE_FILES, 0, "", ""},
        {4096, ERROR_NO_MORE_FILES, 4096, "", ""},
        {4097, ERROR_NO_MORE_FILES, 0, "snapshotTooLarge", "The process module list exceeds the safe limit."},
        {0, ERROR_ACCESS_DENIED, 0, "accessDenied", "Windows denied access to the process modules."},
        {2, ERROR_PARTIAL_COPY, 0, "snapshotUnavailable", "Windows could not read the complete module list."},
    };
    for (const Case& test : cases) {
        const ProcessModuleList list = read_module_list(reader_of(test.count, test.end_error), captured);
        EXPECT_EQ(list.modules.size(), test.modules) << test.count << " " << test.end_error;
        EXPECT_EQ(list.error_code, test.code) << test.count << " " << test.end_error;
        EXPECT_EQ(list.error_message, test.message) << test.count << " " << test.end_error;
    }
}

TEST(SortModuleListTest, MainImageFirstThenNameAndPathIgnoringAsciiCase) {
    std::vector<ProcessModuleEntry> modules = {
        module(L"zeta.exe", L"C:\\zeta.exe", true),
        module(L"KERNEL32.DLL", L"C:\\Windows\\KERNEL32.DLL"),
        module(L"advapi32.dll", L"C:\\Windows\\advapi32.dll"),
        module(L"Same.dll", L"D:\\b\\same.dll"),
        module(L"same.dll", L"C:\\A\\same.dll"),
        module(L"\u00C9lan.dll", L"C:\\e.dll"),
        module(L"dup.dll", L"C:\\dup.dll"),
        module(L"DUP.dll", L"c:\\DUP.dll"),
    };
    sort_module_list(modules);
    // Equal names and paths keep the snapshot order; non-ASCII letters sort by code unit.
    EXPECT_EQ(names_of(modules),
              (std::vector<std::wstring>{L"zeta.exe", L"advapi32.dll", L"dup.dll", L"DUP.dll", L"KERNEL32.DLL",
                                         L"same.dll", L"Same.dll", L"\u00C9lan.dll"}));
}

int snapshot_calls;
DWORD snapshot_error;
HANDLE WINAPI failing_snapshot(DWORD, DWORD) {
    ++snapshot_calls;
    SetLastError(snapshot_error);
    return INVALID_HANDLE_VALUE;
}

TEST(OpenModuleSnapshotTest, RetriesBadLengthFourTimesInAll) {
    const std::pair<DWORD, int> cases[] = {{ERROR_BAD_LENGTH, 4}, {ERROR_ACCESS_DENIED, 1}, {1392, 1}};
    for (const auto& [error, calls] : cases) {
        snapshot_calls = 0;
        snapshot_error = error;
        UniqueFileHandle snapshot;
        EXPECT_EQ(open_module_snapshot(GetCurrentProcessId(), snapshot, failing_snapshot), error);
        EXPECT_EQ(snapshot_calls, calls) << error;
        EXPECT_FALSE(snapshot);
    }
}

std::uint64_t own_start_utc_100ns() {
    FILETIME creation{}, exit{}, kernel{}, user{};
    EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
    return filetime_to_100ns(creation);
}

TEST(CaptureProcessModulesTest, ListsOwnModulesMainImageFirstThenByName) {
    const std::int64_t before = static_cast<std::int64_t>(system_time_utc_100ns());
    const ProcessModuleList list = capture_process_modules(GetCurrentProcessId(), own_start_utc_100ns());

    ASSERT_EQ(list.error_code, "") << list.error_message;
    EXPECT_EQ(list.error_message, "");
    EXPECT_GE(list.captured_utc_100ns, before);
    ASSERT_GE(list.modules.size(), 3u);
    EXPECT_TRUE(list.modules[0].is_main_image);
    EXPECT_EQ(list.modules[0].path, module_file_path());
    EXPECT_EQ(list.modules[0].base_address, reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)));
    EXPECT_GT(list.modules[0].image_size, 0u);
    const auto lowered = [](const ProcessModuleEntry& item) { return lower_ascii_letters(item.name); };
    EXPECT_TRUE(std::is_sorted(list.modules.begin() + 1, list.modules.end(),
                               [&](const auto& a, const auto& b) { return lowered(a) < lowered(b); }));
    EXPECT_TRUE(std::none_of(list.modules.begin() + 1, list.modules.end(),
                             [](const auto& item) { return item.is_main_image; }));
    const bool has_kernel32 = std::any_of(list.modules.begin(), list.modules.end(),
                                          [&](const auto& item) { return lowered(item) == L"kernel32.dll"; });
    EXPECT_TRUE(has_kernel32);
}

TEST(CaptureProcessModulesTest, RefusesOtherInstancesAndEndedProcesses) {
    testing::ChildProcess child;
    const std::uint64_t child_start = child.start_utc_100ns();
    struct Case {
        std::uint32_t pid;
        std::uint64_t start;
        const char* code;
        const char* message;
    };
    const Case refused[] = {
        {0, child_start, "invalidProcess", "A stable process identity is required."},
        {child.pid(), 0, "invalidProcess", "A stable process identity is required."},
        {child.pid(), child_start + 1, "processChanged", "The process identifier now belongs to another process."},
        {0x7ffffff0, child_start, "processExited", "The process is no longer running."},
    };
    for (const Case& test : refused) {
        const ProcessModuleList list = capture_process_modules(test.pid, test.start);
        EXPECT_EQ(list.error_code, test.code) << test.pid << " " << test.start;
        EXPECT_EQ(list.error_message, test.message) << test.pid << " " << test.start;
        EXPECT_TRUE(list.modules.empty());
        EXPECT_NE(list.captured_utc_100ns, 0);
    }

    child.terminate();  // the test's handle keeps the id from being reused
    const ProcessModuleList ended = capture_process_modules(child.pid(), child_start);
    EXPECT_EQ(ended.error_code, "processExited");
    EXPECT_EQ(ended.error_message, "The process is no longer running.");
}

TEST(CaptureProcessModulesTest, SystemProcessGivesAnErrorResult) {
    const ProcessModuleList list = capture_process_modules(4, 1);
    EXPECT_FALSE(list.error_code.empty());
    EXPECT_FALSE(list.error_message.empty());
    EXPECT_TRUE(list.modules.empty());
}

}  // namespace
}  // namespace vantrel
