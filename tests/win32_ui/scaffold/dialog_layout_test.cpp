// The tables and arithmetic of dialogs and message boxes: button sets, MB_* flags, sizes,
// the keys that end a dialog, and the built-in texts in both languages.
#include "win32_ui/scaffold/dialog_layout.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win32_ui/scaffold/dialog_texts.h"

namespace win32_ui::scaffold {
namespace {

using modern::Key;
using modern::KeyEvent;
using modern::KeyEventKind;
using modern::RoutingPhase;

std::vector<std::uint32_t> ids_of(DialogButtons buttons) {
    std::vector<std::uint32_t> ids;
    for (const DialogAction& action : dialog_buttons(buttons)) {
        ids.push_back(action.id);
    }
    return ids;
}

TEST(DialogLayoutTest, ButtonSetsAndTheirCancelResults) {
    struct Case {
        DialogButtons buttons;
        std::vector<std::uint32_t> ids;
        DialogResult cancel;
    };
    const Case cases[] = {
        {DialogButtons::ok, {1}, 1},
        {DialogButtons::ok_cancel, {1, 2}, 2},
        {DialogButtons::yes_no, {6, 7}, 7},
        {DialogButtons::yes_no_cancel, {6, 7, 2}, 2},
        {DialogButtons::retry_cancel, {4, 2}, 2},
        {DialogButtons::abort_retry_ignore, {3, 4, 5}, 3},
        {DialogButtons::cancel_try_continue, {2, 10, 11}, 2},
        {static_cast<DialogButtons>(42), {1}, 1},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ids_of(test.buttons), test.ids) << static_cast<int>(test.buttons);
        EXPECT_EQ(cancel_result_of(test.buttons), test.cancel) << static_cast<int>(test.buttons);
        const std::vector<DialogAction> actions = dialog_buttons(test.buttons);
        EXPECT_TRUE(actions.front().is_default);
        EXPECT_EQ(std::count_if(actions.begin(), actions.end(), [](const auto& a) { return a.is_default; }), 1);
    }
}

TEST(DialogLayoutTest, MessageBoxFlagsChooseButtonsIconAndDefault) {
    struct Case {
        UINT type;
        DialogButtons buttons;
        DialogIcon icon;
        std::uint32_t default_index;
    };
    const Case cases[] = {
        {MB_OK, DialogButtons::ok, DialogIcon::information, 0},
        {MB_YESNO | MB_ICONQUESTION, DialogButtons::yes_no, DialogIcon::question, 0},
        {MB_YESNO | MB_DEFBUTTON2, DialogButtons::yes_no, DialogIcon::information, 1},
        {MB_YESNO | MB_DEFBUTTON3, DialogButtons::yes_no, DialogIcon::information, 1},  // limited to No
        {MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3, DialogButtons::abort_retry_ignore, DialogIcon::error, 2},
        {MB_RETRYCANCEL | MB_ICONWARNING, DialogButtons::retry_cancel, DialogIcon::warning, 0},
        {MB_CANCELTRYCONTINUE | MB_ICONINFORMATION, DialogButtons::cancel_try_continue, DialogIcon::information, 0},
        {MB_OKCANCEL | MB_TOPMOST | MB_SETFOREGROUND, DialogButtons::ok_cancel, DialogIcon::information, 0},
        {0x0F, DialogButtons::ok, DialogIcon::information, 0},
    };
    for (const Case& test : cases) {
        const MessageBoxStyle style = message_box_style(test.type);
        EXPECT_EQ(style.buttons, test.buttons) << test.type;
        EXPECT_EQ(style.icon, test.icon) << test.type;
        EXPECT_EQ(style.default_index, test.default_index) << test.type;
    }
}

TEST(DialogLayoutTest, MessageHeightsFollowTheLinesAWidthOf48ColumnsGives) {
    EXPECT_EQ(message_line_estimate(std::wstring(100, L'a')), 3u);
    EXPECT_EQ(message_dialog_size(std::wstring(100, L'a')), (ui::graphics::Size{440, 224}));
    const std::wstring cjk(30, L'\x786E');  // 60 columns
    EXPECT_EQ(message_line_estimate(cjk), 2u);
    EXPECT_EQ(message_dialog_size(cjk), (ui::graphics::Size{440, 204}));  // 200, raised to the floor
    std::wstring forty_lines;
    for (int line = 0; line < 39; ++line) {
        forty_lines += L"line\n";
    }
    forty_lines += L"last";
    EXPECT_EQ(message_line_estimate(forty_lines), 40u);
    EXPECT_EQ(message_dialog_size(forty_lines), (ui::graphics::Size{440, 540}));
    EXPECT_EQ(message_line_estimate(L""), 1u);
    EXPECT_EQ(message_line_estimate(L"a\n\nb"), 3u);  // an empty paragraph is a line
    EXPECT_EQ(action_row_width(3), 360);
}

TEST(DialogLayoutTest, EscapeEndsOnTheWayDownAndEnterOnlyWhenNothingHandledIt) {
    const auto key = [](Key which, KeyEventKind kind = KeyEventKind::key_down, bool handled = false) {
        KeyEvent event;
        event.key = which;
        event.kind = kind;
        event.handled = handled;
        return event;
    };
    EXPECT_EQ(dialog_key_result(key(Key::escape), RoutingPhase::tunnel, 6, 7), 7);
    EXPECT_EQ(dialog_key_result(key(Key::escape), RoutingPhase::bubble, 6, 7), std::nullopt);
    EXPECT_EQ(dialog_key_result(key(Key::escape, KeyEventKind::key_up), RoutingPhase::tunnel, 6, 7), std::nullopt);
    // Enter on the way down would beat a focused button: only the way back up counts.
    EXPECT_EQ(dialog_key_result(key(Key::enter), RoutingPhase::tunnel, 6, 7), std::nullopt);
    EXPECT_EQ(dialog_key_result(key(Key::enter), RoutingPhase::bubble, 6, 7), 6);
    EXPECT_EQ(dialog_key_result(key(Key::enter, KeyEventKind::key_down, true), RoutingPhase::bubble, 6, 7),
              std::nullopt);
    EXPECT_EQ(dialog_key_result(key(Key::enter, KeyEventKind::key_up), RoutingPhase::bubble, 6, 7), std::nullopt);
    EXPECT_EQ(dialog_key_result(key(Key::enter), RoutingPhase::bubble, 0, 2), std::nullopt);  // no default
    EXPECT_EQ(dialog_key_result(key(Key::escape), RoutingPhase::tunnel, 0, 2), 2);
}

TEST(DialogLayoutTest, AnEnterHeldDownFromBeforeTheDialogEndsNothing) {
    KeyEvent repeated;
    repeated.key = Key::enter;
    repeated.was_down = true;
    EXPECT_EQ(dialog_key_result(repeated, RoutingPhase::bubble, 6, 7), std::nullopt);
    repeated.was_down = false;
    EXPECT_EQ(dialog_key_result(repeated, RoutingPhase::bubble, 6, 7), 6);
}

TEST(DialogTextsTest, ChineseForZhAndZHOnly) {
    EXPECT_EQ(builtin_dialog_text(L"scaffold.dialog.ok", L"en-US"), L"OK");
    for (const wchar_t* locale : {L"zh-CN", L"zh-TW", L"ZH-CN"}) {
        EXPECT_EQ(builtin_dialog_text(L"scaffold.dialog.ok", locale), L"\x786E\x5B9A") << locale;
    }
    EXPECT_EQ(builtin_dialog_text(L"scaffold.dialog.ok", L"Zh-CN"), L"OK");
    EXPECT_EQ(builtin_dialog_text(L"scaffold.dialog.ok", L"z"), L"OK");
    EXPECT_EQ(builtin_dialog_text(L"scaffold.dialog.try_again", L"zh-CN"), L"\x91CD\x8BD5");
    EXPECT_EQ(builtin_dialog_text(L"menu.file", L"zh-CN"), std::nullopt);
}

}  // namespace
}  // namespace win32_ui::scaffold
