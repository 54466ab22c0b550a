// The elevated-agent offer and the clipboard.
#include "Vantrel.App/operations/shell_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::ui {
namespace {

class RecordingShell final : public ShellActions {
public:
    void launch(HWND, const std::wstring& path) override { launched.push_back(path); }
    void show_in_folder(const std::wstring& path) override { shown.push_back(path); }
    DWORD start_elevated(HWND, const std::wstring& program, const std::wstring& parameters) override {
        started.push_back(program + L" " + parameters);
        return answer;
    }

    DWORD answer = ERROR_SUCCESS;
    std::vector<std::wstring> launched;
    std::vector<std::wstring> shown;
    std::vector<std::wstring> started;
};

struct OfferRun {
    int questions = 0;
    int failures = 0;
    std::vector<std::wstring> started;
};

OfferRun offer_twice(int answer, DWORD start_result, const std::wstring& program = L"C:\\Vantrel.App.exe") {
    RecordingShell shell;
    shell.answer = start_result;
    OfferRun run;
    ElevationOffer offer(
        shell,
        [&](std::wstring_view key, UINT flags) {
            EXPECT_EQ(key, L"message.permission");
            EXPECT_EQ(flags, 0x124u);
            ++run.questions;
            return answer;
        },
        [&] { ++run.failures; });
    offer.offer(nullptr, program);
    EXPECT_TRUE(offer.requested());
    offer.offer(nullptr, program);
    run.started = shell.started;
    return run;
}

TEST(ElevationOfferTest, AsksOnceAndStartsTheAgentHostOnYes) {
    const OfferRun run = offer_twice(IDYES, ERROR_SUCCESS);
    EXPECT_EQ(run.questions, 1);
    EXPECT_EQ(run.failures, 0);
    EXPECT_EQ(run.started, (std::vector<std::wstring>{L"C:\\Vantrel.App.exe --agent-host"}));
}

TEST(ElevationOfferTest, NoAndADeclinedPromptStaySilentAndOtherFailuresAreShown) {
    const struct {
        int answer;
        DWORD start_result;
        std::wstring program;
        int failures;
        std::size_t starts;
    } cases[] = {
        {IDNO, ERROR_SUCCESS, L"C:\\Vantrel.App.exe", 0, 0},
        {IDYES, ERROR_CANCELLED, L"C:\\Vantrel.App.exe", 0, 1},
        {IDYES, ERROR_FILE_NOT_FOUND, L"C:\\Vantrel.App.exe", 1, 1},
        {IDYES, ERROR_SUCCESS, L"", 1, 0},  // the program's own path was not found
    };
    for (const auto& test : cases) {
        const OfferRun run = offer_twice(test.answer, test.start_result, test.program);
        EXPECT_EQ(run.questions, 1);
        EXPECT_EQ(run.failures, test.failures) << test.answer << " " << test.start_result;
        EXPECT_EQ(run.started.size(), test.starts);
    }
}

std::wstring clipboard_text() {
    if (!OpenClipboard(nullptr)) {
        return L"<not opened>";
    }
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

TEST(ClipboardTest, ATextReplacesTheClipboardAndAnEmptyOneChangesNothing) {
    EXPECT_TRUE(copy_to_clipboard(nullptr, L"C:\\Program Files\\App\\app.exe"));
    EXPECT_EQ(clipboard_text(), L"C:\\Program Files\\App\\app.exe");
    EXPECT_FALSE(copy_to_clipboard(nullptr, L""));
    EXPECT_EQ(clipboard_text(), L"C:\\Program Files\\App\\app.exe");
    EXPECT_TRUE(copy_to_clipboard(nullptr, L"\u5FAE\u4FE1"));
    EXPECT_EQ(clipboard_text(), L"\u5FAE\u4FE1");
}

}  // namespace
}  // namespace vantrel::ui
