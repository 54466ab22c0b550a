// The scaffold's own modal dialogs: a caller's content above a row of buttons in a scaffold
// window, with the owner disabled while a message loop of its own runs; and the message boxes
// built on them, with the Win32 MessageBox contract, drawn in the program's theme and language.
#pragma once

#include <windows.h>

#include <memory>
#include <string_view>
#include <vector>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/localization/localized_text.h"
#include "win32_ui/modern/view.h"
#include "win32_ui/scaffold/dialog_layout.h"
#include "win32_ui/scaffold/dialog_texts.h"
#include "win32_ui/scaffold/window.h"

namespace win32_ui::modern {
class Button;
}

namespace win32_ui::scaffold {

struct DialogOptions {
    modern::LocalizedText title = modern::LocalizedText::literal(L"");
    HWND owner = nullptr;
    ui::graphics::Size size{440, 200};          // the wanted client size, DIPs
    ui::graphics::Size minimum_size{320, 160};  // DIPs
    float scale = 1;
    // Enter's result, and the id whose button takes the first focus; 0: none.
    DialogResult default_result = 0;
    DialogResult cancel_result = 2;  // Escape, the close box, WM_CLOSE
};

// A scaffold window while show_modal runs; normally a local object shown once. UI thread only.
class Dialog : public Window {
public:
    explicit Dialog(Application& application);

    // Shows the content above the actions' buttons, disables a visible owner, and runs the
    // thread's messages (all windows keep working) until a button, Enter, Escape or the close
    // box ends it. A WM_QUIT ends it and is posted again for the outer loop. 0, showing
    // nothing, for an open dialog, no content, no actions or a window that cannot be made. An
    // exception from the loop closes the dialog, gives the owner back and propagates.
    DialogResult show_modal(const DialogOptions& options, std::unique_ptr<modern::View> content,
                            std::vector<DialogAction> actions);
    // Stores the result and closes the dialog from the queue; only while it is open.
    void end(DialogResult result);

private:
    bool create_dialog_window(const DialogOptions& options, HWND owner, std::size_t action_count);
    // The content above a row of the actions' buttons, with the dialog's keys; gives the button
    // that takes the focus first (the default result's, else the first default one), if any.
    modern::Button* set_dialog_content(const DialogOptions& options, std::unique_ptr<modern::View> content,
                                       std::vector<DialogAction> actions);
    std::unique_ptr<modern::Button> make_action_button(DialogAction& action, std::size_t index);
    // The dialog's own message loop; a WM_QUIT is posted again for the loop outside.
    void run_until_closed();

    DialogResult result_ = 0;
};

struct MessageDialogOptions {
    modern::LocalizedText title = dialog_text(L"information");
    modern::LocalizedText message = modern::LocalizedText::literal(L"");
    HWND owner = nullptr;
    DialogIcon icon = DialogIcon::information;
    DialogButtons buttons = DialogButtons::ok;
    DialogResult default_result = 0;  // 0: the set's first button
    float scale = 1;
};

// A heading naming the kind of message, the message, and the set's buttons; as high as the
// message needs.
DialogResult show_message_dialog(Application& application, const MessageDialogOptions& options);
// The same in `box`, which the caller keeps so that it can end the box from outside while it
// is open (`Dialog::end`, whose result is then the answer).
DialogResult show_message_dialog(Dialog& box, const MessageDialogOptions& options);

// MessageBoxW's contract: the MB_* button, icon and default-button flags in (other bits are
// ignored), IDOK .. IDCONTINUE out, 0 when the box could not be shown.
int message_box(Application& application, HWND owner, std::wstring_view text, std::wstring_view caption, UINT type);
// The same in `box`, as for show_message_dialog.
int message_box(Dialog& box, HWND owner, std::wstring_view text, std::wstring_view caption, UINT type);
// The same with a text and caption that follow a language change while the box is open.
int message_box(Application& application, HWND owner, const modern::LocalizedText& text,
                const modern::LocalizedText& caption, UINT type);
int message_box(Dialog& box, HWND owner, const modern::LocalizedText& text, const modern::LocalizedText& caption,
                UINT type);

}  // namespace win32_ui::scaffold
