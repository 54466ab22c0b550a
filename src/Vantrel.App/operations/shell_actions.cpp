// The shell calls behind the desktop's Open, Open file location and Copy path commands, and the
// elevated start of the agent.
#include "Vantrel.App/operations/shell_actions.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <memory>

namespace vantrel::ui {

namespace {

constexpr UINT elevation_question_flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

struct ItemIdListFree {
    void operator()(LPITEMIDLIST list) const noexcept { CoTaskMemFree(list); }
};

struct GlobalFree {
    void operator()(HGLOBAL block) const noexcept { ::GlobalFree(block); }
};

}  // namespace

void Win32ShellActions::launch(HWND owner, const std::wstring& path) {
    ShellExecuteW(owner, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32ShellActions::show_in_folder(const std::wstring& path) {
    PIDLIST_ABSOLUTE item = nullptr;
    if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr))) {
        return;
    }
    const std::unique_ptr<ITEMIDLIST, ItemIdListFree> owned(item);
    // Wine answers REGDB_E_CLASSNOTREG here; like every other failure it stays silent.
    SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
}

DWORD Win32ShellActions::start_elevated(HWND owner, const std::wstring& program, const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = owner;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    return ShellExecuteExW(&info) ? ERROR_SUCCESS : GetLastError();
}

bool copy_to_clipboard(HWND owner, std::wstring_view text) {
    if (text.empty()) {
        return false;
    }
    std::unique_ptr<void, GlobalFree> block(GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t)));
    if (!block) {
        return false;
    }
    auto* const units = static_cast<wchar_t*>(GlobalLock(block.get()));
    if (units == nullptr) {
        return false;
    }
    std::memcpy(units, text.data(), text.size() * sizeof(wchar_t));
    units[text.size()] = L'\0';
    GlobalUnlock(block.get());
    if (!OpenClipboard(owner)) {
        return false;
    }
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_UNICODETEXT, block.get()) != nullptr;
    if (placed) {
        static_cast<void>(block.release());  // the clipboard owns it now
    }
    CloseClipboard();
    return placed;
}

bool ElevationOffer::follow(runtime::MonitorState state, bool offered, std::chrono::nanoseconds now) {
    const bool data = state == runtime::MonitorState::monitoring || state == runtime::MonitorState::inactive;
    // An agent that answers, or holds its pipe, is one an elevated agent could not replace.
    const bool agent_there =
        data || state == runtime::MonitorState::waiting || state == runtime::MonitorState::unresponsive;
    if (agent_there && asking_ && !closing_) {
        closing_ = true;
        close_question_();
    }
    if (data) {
        offered_since_.reset();
        return false;
    }
    // A handshake, or a start, between two failures leaves the agent as unavailable as before.
    if (state != runtime::MonitorState::unavailable || !offered) {
        return false;
    }
    offered_since_ = offered_since_.value_or(now);
    return pending() && now - *offered_since_ >= hold;
}

void ElevationOffer::offer(HWND owner, const std::wstring& program) {
    if (requested()) {
        return;
    }
    asking_ = true;
    closing_ = false;
    const int answer = ask_(L"message.permission", elevation_question_flags);
    asking_ = false;
    if (closing_) {
        return;  // the agent came back first: no answer was given
    }
    answered_ = true;
    if (answer != IDYES) {
        return;
    }
    const DWORD error = program.empty() ? ERROR_FILE_NOT_FOUND : shell_.start_elevated(owner, program, L"--agent-host");
    if (error != ERROR_SUCCESS && error != ERROR_CANCELLED) {
        show_failure_();
    }
}

}  // namespace vantrel::ui
