// Dialog and message box tables and arithmetic.
#include "win32_ui/scaffold/dialog_layout.h"

#include <algorithm>
#include <iterator>

#include "win32_ui/scaffold/dialog_texts.h"

namespace win32_ui::scaffold {
namespace {

struct ActionName {
    std::uint32_t id;
    std::wstring_view name;
};

constexpr ActionName ok_set[] = {{1, L"ok"}};
constexpr ActionName ok_cancel_set[] = {{1, L"ok"}, {2, L"cancel"}};
constexpr ActionName yes_no_set[] = {{6, L"yes"}, {7, L"no"}};
constexpr ActionName yes_no_cancel_set[] = {{6, L"yes"}, {7, L"no"}, {2, L"cancel"}};
constexpr ActionName retry_cancel_set[] = {{4, L"retry"}, {2, L"cancel"}};
constexpr ActionName abort_retry_ignore_set[] = {{3, L"abort"}, {4, L"retry"}, {5, L"ignore"}};
constexpr ActionName cancel_try_continue_set[] = {{2, L"cancel"}, {10, L"try_again"}, {11, L"continue"}};

template <std::size_t count>
std::vector<DialogAction> actions_of(const ActionName (&set)[count]) {
    std::vector<DialogAction> actions;
    for (const ActionName& action : set) {
        actions.push_back({action.id, dialog_text(action.name), actions.empty()});
    }
    return actions;
}

constexpr std::uint32_t button_mask = 0x0F;  // MB_TYPEMASK
constexpr std::uint32_t icon_mask = 0xF0;    // MB_ICONMASK
constexpr std::uint32_t icon_error = 0x10;
constexpr std::uint32_t icon_question = 0x20;
constexpr std::uint32_t icon_warning = 0x30;

constexpr float button_pitch = 104;       // DIPs: a 96-DIP button and the 8-DIP gap before it
constexpr float button_row_padding = 48;  // DIPs: the dialog's padding and the bar's star column
constexpr float dialog_width = 440;       // DIPs
constexpr std::uint32_t line_columns = 48;
constexpr wchar_t first_wide_code_unit = 0x2E80;  // from here on (CJK) a code unit takes two columns

}  // namespace

std::vector<DialogAction> dialog_buttons(DialogButtons buttons) {
    switch (buttons) {
    case DialogButtons::ok_cancel: return actions_of(ok_cancel_set);
    case DialogButtons::yes_no: return actions_of(yes_no_set);
    case DialogButtons::yes_no_cancel: return actions_of(yes_no_cancel_set);
    case DialogButtons::retry_cancel: return actions_of(retry_cancel_set);
    case DialogButtons::abort_retry_ignore: return actions_of(abort_retry_ignore_set);
    case DialogButtons::cancel_try_continue: return actions_of(cancel_try_continue_set);
    default: return actions_of(ok_set);
    }
}

DialogResult cancel_result_of(DialogButtons buttons) noexcept {
    switch (buttons) {
    case DialogButtons::yes_no: return 7;
    case DialogButtons::abort_retry_ignore: return 3;
    case DialogButtons::ok_cancel:
    case DialogButtons::yes_no_cancel:
    case DialogButtons::retry_cancel:
    case DialogButtons::cancel_try_continue: return 2;
    default: return 1;  // OK alone, as dialog_buttons shows for any other value: never a button not shown
    }
}

std::wstring_view icon_text_name(DialogIcon icon) noexcept {
    switch (icon) {
    case DialogIcon::warning: return L"warning";
    case DialogIcon::error: return L"error";
    case DialogIcon::question: return L"question";
    default: return L"information";
    }
}

MessageBoxStyle message_box_style(std::uint32_t type) noexcept {
    MessageBoxStyle style;
    switch (type & button_mask) {
    case 1: style.buttons = DialogButtons::ok_cancel; break;
    case 2: style.buttons = DialogButtons::abort_retry_ignore; break;
    case 3: style.buttons = DialogButtons::yes_no_cancel; break;
    case 4: style.buttons = DialogButtons::yes_no; break;
    case 5: style.buttons = DialogButtons::retry_cancel; break;
    case 6: style.buttons = DialogButtons::cancel_try_continue; break;
    default: style.buttons = DialogButtons::ok; break;
    }
    switch (type & icon_mask) {
    case icon_error: style.icon = DialogIcon::error; break;
    case icon_question: style.icon = DialogIcon::question; break;
    case icon_warning: style.icon = DialogIcon::warning; break;
    default: style.icon = DialogIcon::information; break;
    }
    const std::uint32_t last = static_cast<std::uint32_t>(dialog_buttons(style.buttons).size()) - 1;
    style.default_index = std::min((type >> 8) & 0x0F, last);
    return style;
}

float action_row_width(std::size_t action_count) noexcept {
    return button_pitch * static_cast<float>(action_count) + button_row_padding;
}

std::uint32_t message_line_estimate(std::wstring_view message) noexcept {
    std::uint32_t lines = 0;
    std::uint32_t columns = 0;
    const auto close_paragraph = [&] {
        lines += std::max<std::uint32_t>(1, (columns + line_columns - 1) / line_columns);
        columns = 0;
    };
    for (const wchar_t unit : message) {
        if (unit == L'\n') {
            close_paragraph();
        } else {
            columns += unit >= first_wide_code_unit ? 2 : 1;
        }
    }
    close_paragraph();
    return lines;
}

ui::graphics::Size message_dialog_size(std::wstring_view message) noexcept {
    const double height = 24.0 * message_line_estimate(message) + 152;
    return {dialog_width, static_cast<float>(std::clamp(height, 204.0, 540.0))};
}

std::optional<DialogResult> dialog_key_result(const modern::KeyEvent& event, modern::RoutingPhase phase,
                                              DialogResult default_result, DialogResult cancel_result) noexcept {
    if (event.kind != modern::KeyEventKind::key_down || event.handled) {
        return std::nullopt;
    }
    if (event.key == modern::Key::escape && phase == modern::RoutingPhase::tunnel) {
        return cancel_result;
    }
    if (event.key == modern::Key::enter && phase == modern::RoutingPhase::bubble && default_result != 0 &&
        !modern::is_auto_repeat(event)) {
        return default_result;
    }
    return std::nullopt;
}

}  // namespace win32_ui::scaffold
