// What the desktop hands to the Windows shell: launching an application, showing a file in its
// folder, starting the agent elevated, the clipboard, and the one-time offer of an elevated agent.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/monitor_session.h"

namespace vantrel::ui {

// The shell, behind a seam so the commands can be tested without starting programs.
// UI thread; every call blocks only for its platform call.
class ShellActions {
public:
    virtual ~ShellActions() = default;

    // Opens the file as the shell opens it from Explorer; failures are not reported.
    virtual void launch(HWND owner, const std::wstring& path) = 0;
    // Opens the folder of `path` with the file selected, by item id rather than through a
    // command line (a path cannot smuggle switches in); failures are not reported.
    virtual void show_in_folder(const std::wstring& path) = 0;
    // Starts `program` with `parameters` through the "runas" verb, hidden, waiting for
    // nothing; ERROR_SUCCESS or the failure's code (ERROR_CANCELLED: the user declined).
    virtual DWORD start_elevated(HWND owner, const std::wstring& program, const std::wstring& parameters) = 0;
};

class Win32ShellActions final : public ShellActions {
public:
    void launch(HWND owner, const std::wstring& path) override;
    void show_in_folder(const std::wstring& path) override;
    DWORD start_elevated(HWND owner, const std::wstring& program, const std::wstring& parameters) override;
};

// Replaces the clipboard's content with the text as one Unicode text item. The block is
// allocated and filled before the clipboard is opened and emptied, so a failed allocation
// leaves the clipboard as it was. An empty text changes nothing. False when nothing changed.
bool copy_to_clipboard(HWND owner, std::wstring_view text);

// Shows the current language's text of `key` in a message box of the window with those
// flags, under the program's title, and returns the answer.
using Prompter = std::function<int(std::wstring_view key, UINT flags)>;

// The offer, made to the main window's user, to run the agent elevated when none can be
// reached or started. It follows the window's word on the agent: the question comes once the
// session has offered it for `hold` without data flowing in between, at most one answer is
// asked for in the window's life, and a question still open when an agent shows itself again
// (it answers, or holds its pipe) closes itself unanswered (and may come again with a later
// outage). UI thread.
class ElevationOffer {
public:
    static constexpr std::chrono::milliseconds hold{3000};

    // `ask` shows the question and returns the answer, or 0 once `close_question` closed it;
    // `show_failure` reports a start that failed for any reason but a declined prompt.
    ElevationOffer(ShellActions& shell, Prompter ask, std::function<void()> close_question,
                   std::function<void()> show_failure)
        : shell_(shell),
          ask_(std::move(ask)),
          close_question_(std::move(close_question)),
          show_failure_(std::move(show_failure)) {}

    // The window's latest snapshot, applied at `now` (or looked at again by a timer): whether
    // to ask now. Data (monitoring or inactive) ends the wait and closes an open question.
    bool follow(runtime::MonitorState state, bool offered, std::chrono::nanoseconds now);
    // Whether a question is awaited: the offer holds and nothing was answered yet.
    bool pending() const noexcept { return offered_since_.has_value() && !answered_ && !asking_; }

    // Asks (the question stays the only one while it is open, whatever snapshots arrive);
    // No and a declined elevation prompt end silently. `program` is the path to start with
    // "--agent-host", empty when the program's own path is unknown. Does nothing once answered.
    void offer(HWND owner, const std::wstring& program);
    bool requested() const noexcept { return answered_ || asking_; }

private:
    ShellActions& shell_;  // not owned
    Prompter ask_;
    std::function<void()> close_question_;
    std::function<void()> show_failure_;
    std::optional<std::chrono::nanoseconds> offered_since_;  // start of the current offer
    bool asking_ = false;
    bool closing_ = false;  // the open question is being closed unanswered
    bool answered_ = false;
};

}  // namespace vantrel::ui
