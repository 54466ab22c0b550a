// The elevated-agent offer and the clipboard.
#include "Vantrel.App/operations/shell_actions.h"

#include <gtest/gtest.h>

#include <chrono>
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
        [] {}, [&] { ++run.failures; });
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

using runtime::MonitorState;
using std::chrono::milliseconds;

// One snapshot the main window applies: its state, whether it offers an elevated agent, and
// when it came.
struct Word {
    MonitorState state;
    bool offered;
    milliseconds at;
};

// The question follows the session's word: it waits for the offer to hold, and data ends
// both the wait and an open question.
TEST(ElevationOfferTest, AsksOnlyOnceTheOfferHasHeldForItsHold) {
    const auto unavailable = [](milliseconds at) { return Word{MonitorState::unavailable, true, at}; };
    const struct {
        const char* name;
        std::vector<Word> words;
        std::vector<bool> due;  // after each word
    } cases[] = {
        {"the first offer", {unavailable(milliseconds(0))}, {false}},
        {"held just short", {unavailable(milliseconds(0)), unavailable(milliseconds(2999))}, {false, false}},
        {"held", {unavailable(milliseconds(0)), unavailable(milliseconds(3000))}, {false, true}},
        {"handshakes between failures keep it",
         {unavailable(milliseconds(0)),
          {MonitorState::waiting, false, milliseconds(1000)},
          unavailable(milliseconds(3000))},
         {false, false, true}},
        {"data ends it",
         {unavailable(milliseconds(0)),
          {MonitorState::monitoring, false, milliseconds(1000)},
          unavailable(milliseconds(3000)),
          unavailable(milliseconds(5999)),
          unavailable(milliseconds(6000))},
         {false, false, false, false, true}},
        {"no offer yet (a start that failed, within the grace)",
         {{MonitorState::unavailable, false, milliseconds(0)}, unavailable(milliseconds(3000))},
         {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingShell shell;
        ElevationOffer offer(
            shell, [](std::wstring_view, UINT) { return IDNO; }, [] {}, [] {});
        std::vector<bool> due;
        for (const Word& word : c.words) {
            due.push_back(offer.follow(word.state, word.offered, word.at));
        }
        EXPECT_EQ(due, c.due);
    }
}

TEST(ElevationOfferTest, AQuestionOpenWhenDataFlowsAgainClosesUnansweredAndMayComeAgain) {
    RecordingShell shell;
    int questions = 0;
    int closings = 0;
    ElevationOffer* self = nullptr;
    ElevationOffer offer(
        shell,
        [&](std::wstring_view, UINT) {
            if (++questions > 1) {
                return IDNO;
            }
            // While the box is open the agent comes back: the window applies its data.
            EXPECT_FALSE(self->follow(MonitorState::inactive, false, milliseconds(3500)));
            EXPECT_EQ(closings, 1);
            return 0;  // what a box closed from outside answers
        },
        [&] { ++closings; }, [] {});
    self = &offer;
    offer.follow(MonitorState::unavailable, true, milliseconds(0));
    ASSERT_TRUE(offer.follow(MonitorState::unavailable, true, milliseconds(3000)));
    offer.offer(nullptr, L"C:\\Vantrel.App.exe");
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(shell.started.empty());
    EXPECT_FALSE(offer.requested());  // nobody answered

    // A later outage asks again once it has held; the answer is the last question.
    EXPECT_FALSE(offer.follow(MonitorState::unavailable, true, milliseconds(10000)));
    ASSERT_TRUE(offer.follow(MonitorState::unavailable, true, milliseconds(13000)));
    offer.offer(nullptr, L"C:\\Vantrel.App.exe");
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(offer.requested());
    offer.follow(MonitorState::monitoring, false, milliseconds(14000));
    offer.follow(MonitorState::unavailable, true, milliseconds(20000));
    EXPECT_FALSE(offer.follow(MonitorState::unavailable, true, milliseconds(30000)));
    EXPECT_FALSE(offer.pending());
    EXPECT_EQ(closings, 1);
}

// An agent that answers, or holds its pipe without answering, could not be replaced by an
// elevated one: a question still open when it shows itself closes unanswered.
TEST(ElevationOfferTest, AQuestionOpenWhenAnAgentShowsItselfClosesUnanswered) {
    for (const MonitorState agent_there : {MonitorState::waiting, MonitorState::unresponsive}) {
        SCOPED_TRACE(static_cast<int>(agent_there));
        RecordingShell shell;
        int closings = 0;
        ElevationOffer* self = nullptr;
        ElevationOffer offer(
            shell,
            [&](std::wstring_view, UINT) {
                EXPECT_FALSE(self->follow(agent_there, false, milliseconds(3500)));
                EXPECT_EQ(closings, 1);
                return 0;
            },
            [&] { ++closings; }, [] {});
        self = &offer;
        offer.follow(MonitorState::unavailable, true, milliseconds(0));
        ASSERT_TRUE(offer.follow(MonitorState::unavailable, true, milliseconds(3000)));
        offer.offer(nullptr, L"C:\\Vantrel.App.exe");
        EXPECT_TRUE(shell.started.empty());
        EXPECT_FALSE(offer.requested());
        EXPECT_FALSE(offer.follow(MonitorState::unresponsive, false, milliseconds(9000)));
        EXPECT_EQ(closings, 1);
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
