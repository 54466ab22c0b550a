// The arithmetic and tables of the scaffold's dialogs and message boxes, apart from their
// windows: the button sets, what the MB_* flags of a message box ask for, the width a row of
// buttons needs, the height a message needs, and which key ends a dialog with which result.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/localization/localized_text.h"
#include "win32_ui/modern/view_events.h"

namespace win32_ui::scaffold {

// The id of the action that ended a dialog: the Win32 button ids (1 OK, 2 Cancel, 3 Abort,
// 4 Retry, 5 Ignore, 6 Yes, 7 No, 10 Try again, 11 Continue); 0 when it could not be shown.
using DialogResult = int;

// One button of a dialog.
struct DialogAction {
    std::uint32_t id = 0;  // the result it gives
    modern::LocalizedText label;
    bool is_default = false;  // drawn as the default button; a candidate for the first focus
};

enum class DialogIcon : std::uint32_t {
    information = 0,
    warning = 1,
    error = 2,
    question = 3,
};

enum class DialogButtons : std::uint32_t {
    ok = 0,
    ok_cancel = 1,
    yes_no = 2,
    yes_no_cancel = 3,
    retry_cancel = 4,
    abort_retry_ignore = 5,
    cancel_try_continue = 6,
};

// The actions of a set, each labelled with its built-in key; the first is the default. Any
// value outside the list gives OK alone.
std::vector<DialogAction> dialog_buttons(DialogButtons buttons);
// The result of Escape and the close box: 7 for Yes/No, 3 for Abort/Retry/Ignore, 2 (Cancel)
// for the other sets with a Cancel button, and 1 for OK alone (any value outside the list).
DialogResult cancel_result_of(DialogButtons buttons) noexcept;
// The heading key's name: "warning", "error", "question", or "information".
std::wstring_view icon_text_name(DialogIcon icon) noexcept;

// What the flags of a MessageBoxW type ask for; every other bit is ignored.
struct MessageBoxStyle {
    DialogButtons buttons = DialogButtons::ok;
    DialogIcon icon = DialogIcon::information;
    std::uint32_t default_index = 0;  // MB_DEFBUTTON n as n - 1, limited to the set's last button
};
MessageBoxStyle message_box_style(std::uint32_t type) noexcept;

// The smallest client width (DIPs) of a dialog with `action_count` buttons: 104 × count + 48.
float action_row_width(std::size_t action_count) noexcept;
// The number of lines a message takes at 48 columns, a CJK code unit counting two columns;
// each line feed starts a paragraph of at least one line.
std::uint32_t message_line_estimate(std::wstring_view message) noexcept;
// 440 × clamp(24 × lines + 152, 204, 540) DIPs.
ui::graphics::Size message_dialog_size(std::wstring_view message) noexcept;

// The result a key ends a dialog with, at the phase the dialog's root view sees it: Escape
// (key-down) on the way down with the cancel result, whatever has the focus; Enter (key-down)
// on the way back up, when nothing handled it (a focused button activates itself first), with
// the default result when there is one (not 0). An Enter held down since before (auto-repeat)
// ends nothing: it was pressed for what came before the dialog.
std::optional<DialogResult> dialog_key_result(const modern::KeyEvent& event, modern::RoutingPhase phase,
                                              DialogResult default_result, DialogResult cancel_result) noexcept;

}  // namespace win32_ui::scaffold
