// Modal dialogs and message boxes.
#include "win32_ui/scaffold/dialog.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "win32_ui/layout/grid_track.h"
#include "win32_ui/modern/button.h"
#include "win32_ui/modern/grid_panel.h"
#include "win32_ui/modern/text.h"
#include "win32_ui/platform/input_modality.h"
#include "win32_ui/platform/modal_window.h"
#include "win32_ui/scaffold/application.h"

namespace win32_ui::scaffold {
namespace {

using layout::GridTrack;
using modern::GridCell;
using modern::GridPanel;

// WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN: no sizing border, no minimise or maximise box.
constexpr DWORD dialog_style = 0x02C80000;
// The buttons' ids: never commands of a registry, which would disable buttons it does not know.
constexpr std::uint32_t first_button_id = 0xD100;
constexpr float button_width = 96;  // DIPs
constexpr float button_height = 40;
constexpr float action_bar_height = 44;

HICON owner_icon(HWND owner) {
    if (owner == nullptr) {
        return nullptr;
    }
    for (const WPARAM size : {ICON_SMALL, ICON_BIG}) {
        if (const auto icon = reinterpret_cast<HICON>(SendMessageW(owner, WM_GETICON, size, 0))) {
            return icon;
        }
    }
    for (const int index : {GCLP_HICONSM, GCLP_HICON}) {
        if (const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(owner, index))) {
            return icon;
        }
    }
    return nullptr;
}

// Disables the owner while the modal loop runs and gives it back (enabled and active) when the
// loop ends, however it ends. The owner is enabled before the dialog's window goes, as the
// system's dialogs do: a window destroyed while its owner is disabled hands the activation to
// some other window first. Meanwhile the dialog is named on its owner as the window it waits
// for, so that the keys still reaching the owner go to the dialog alone.
class OwnerScope {
public:
    OwnerScope(Dialog& dialog, HWND owner, bool disable) : dialog_(dialog), owner_(owner), disabled_(disable) {
        dialog_.on_close([this] {
            enable_owner();
            return CloseAction::close;
        });
        if (owner_ != nullptr) {
            named_.emplace(owner_, dialog_.hwnd());
        }
        if (disabled_) {
            EnableWindow(owner_, FALSE);
        }
    }
    ~OwnerScope() {
        enable_owner();
        dialog_.on_close(nullptr);  // no handler closes: the dialog may outlive this scope
        dialog_.close();
        if (activate_ && IsWindow(owner_) && IsWindowVisible(owner_)) {
            SetActiveWindow(owner_);
        }
    }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    // Before the dialog's window is destroyed; once.
    void enable_owner() noexcept {
        if (disabled_ && IsWindow(owner_)) {
            EnableWindow(owner_, TRUE);
            activate_ = true;
        }
        disabled_ = false;
    }

    Dialog& dialog_;
    HWND owner_;
    bool disabled_;          // by this scope, and not enabled again yet
    bool activate_ = false;  // the owner was given back
    std::optional<platform::ModalWindowScope> named_;
};

}  // namespace

Dialog::Dialog(Application& application) : Window(application) {}

DialogResult Dialog::show_modal(const DialogOptions& options, std::unique_ptr<modern::View> content,
                                std::vector<DialogAction> actions) {
    if (is_open() || !content || actions.empty()) {
        return 0;
    }
    result_ = options.cancel_result;
    const bool has_owner = options.owner != nullptr && IsWindow(options.owner) && IsWindowVisible(options.owner);
    const HWND owner = has_owner ? options.owner : nullptr;
    const bool disable_owner = has_owner && IsWindowEnabled(owner);
    if (!create_dialog_window(options, owner, actions.size())) {
        return 0;
    }
    modern::Button* const focus_target = set_dialog_content(options, std::move(content), std::move(actions));

    const OwnerScope owner_scope(*this, owner, disable_owner);
    show(SW_SHOWNORMAL);
    if (focus_target != nullptr) {
        // Opened by a key, the dialog shows where the keys go at once, as the system's do.
        host().surface().request_focus(focus_target, platform::initial_focus_origin());
    }
    run_until_closed();
    return result_;
}

bool Dialog::create_dialog_window(const DialogOptions& options, HWND owner, std::size_t action_count) {
    WindowOptions window;
    window.localized_title = options.title;
    window.owner = owner;
    window.icon = owner_icon(owner);
    window.centre_on = options.owner;  // even a hidden owner's monitor
    window.style = dialog_style;
    window.scale = options.scale;
    window.minimum_size = options.minimum_size;
    window.minimum_size.width = std::max(action_row_width(action_count), options.minimum_size.width);
    window.size = options.size;
    window.size.width = std::max(window.minimum_size.width, options.size.width);
    return create(window);
}

modern::Button* Dialog::set_dialog_content(const DialogOptions& options, std::unique_ptr<modern::View> content,
                                           std::vector<DialogAction> actions) {
    auto root = std::make_unique<GridPanel>(std::vector{GridTrack::star(1)},
                                            std::vector{GridTrack::star(1), GridTrack::fixed(action_bar_height)}, 0.0f,
                                            14.0f, ui::graphics::Thickness{20, 20, 20, 20});
    root->add_child(std::move(content), GridCell{0, 0});
    std::vector<GridTrack> columns{GridTrack::star(1)};
    columns.insert(columns.end(), actions.size(), GridTrack::fixed(button_width));
    auto bar = std::make_unique<GridPanel>(std::move(columns), std::vector{GridTrack::star(1)}, 8.0f, 0.0f);
    modern::Button* focus_target = nullptr;
    modern::Button* first_default = nullptr;
    for (std::size_t index = 0; index < actions.size(); ++index) {
        DialogAction& action = actions[index];
        auto* const added =
            static_cast<modern::Button*>(bar->add_child(make_action_button(action, index), GridCell{index + 1, 0}));
        if (static_cast<DialogResult>(action.id) == options.default_result) {
            focus_target = added;
        }
        if (action.is_default && first_default == nullptr) {
            first_default = added;
        }
    }
    root->add_child(std::move(bar), GridCell{0, 1});
    for (const modern::RoutingPhase phase : {modern::RoutingPhase::tunnel, modern::RoutingPhase::bubble}) {
        root->add_key_handler(phase, [this, phase, options](modern::KeyEvent& event) {
            if (const std::optional<DialogResult> result =
                    dialog_key_result(event, phase, options.default_result, options.cancel_result)) {
                end(*result);
                event.handled = true;
            }
        });
    }
    set_content(std::move(root));
    return focus_target != nullptr ? focus_target : first_default;
}

std::unique_ptr<modern::Button> Dialog::make_action_button(DialogAction& action, std::size_t index) {
    auto button = std::make_unique<modern::Button>(first_button_id + static_cast<std::uint32_t>(index), L"");
    button->set_text(std::move(action.label));
    button->set_default(action.is_default);
    layout::LayoutParams params = button->layout_params();
    params.fixed_height = button_height;
    params.vertical_alignment = layout::Alignment::center;
    button->set_layout_params(params);
    button->on_invoked([this, id = static_cast<DialogResult>(action.id)] { end(id); });
    return button;
}

void Dialog::run_until_closed() {
    while (is_open()) {
        MSG message{};
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
            break;
        }
        if (got == -1) {
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Dialog::end(DialogResult result) {
    if (is_open()) {
        result_ = result;
        PostMessageW(hwnd(), WM_CLOSE, 0, 0);
    }
}

DialogResult show_message_dialog(Application& application, const MessageDialogOptions& options) {
    Dialog box(application);
    return show_message_dialog(box, options);
}

DialogResult show_message_dialog(Dialog& box, const MessageDialogOptions& options) {
    auto content = std::make_unique<GridPanel>(std::vector{GridTrack::star(1)},
                                               std::vector{GridTrack::fixed(30), GridTrack::star(1)}, 0.0f, 8.0f);
    content->add_child(std::make_unique<modern::Text>(dialog_text(icon_text_name(options.icon)),
                                                      modern::TextStyle::heading, ui::graphics::Size{0, 32}),
                       GridCell{0, 0});
    content->add_child(
        std::make_unique<modern::Text>(options.message, modern::TextStyle::body, ui::graphics::Size{0, 32}),
        GridCell{0, 1});

    std::vector<DialogAction> actions = dialog_buttons(options.buttons);
    DialogOptions dialog;
    dialog.title = options.title;
    dialog.owner = options.owner;
    dialog.scale = options.scale;
    dialog.cancel_result = cancel_result_of(options.buttons);
    dialog.default_result =
        options.default_result != 0 ? options.default_result : static_cast<DialogResult>(actions.front().id);
    for (DialogAction& action : actions) {
        action.is_default = static_cast<DialogResult>(action.id) == dialog.default_result;
    }
    dialog.size = message_dialog_size(box.application().localize(options.message));
    return box.show_modal(dialog, std::move(content), std::move(actions));
}

int message_box(Application& application, HWND owner, std::wstring_view text, std::wstring_view caption, UINT type) {
    return message_box(application, owner, modern::LocalizedText::literal(std::wstring(text)),
                       modern::LocalizedText::literal(std::wstring(caption)), type);
}

int message_box(Dialog& box, HWND owner, std::wstring_view text, std::wstring_view caption, UINT type) {
    return message_box(box, owner, modern::LocalizedText::literal(std::wstring(text)),
                       modern::LocalizedText::literal(std::wstring(caption)), type);
}

int message_box(Application& application, HWND owner, const modern::LocalizedText& text,
                const modern::LocalizedText& caption, UINT type) {
    Dialog box(application);
    return message_box(box, owner, text, caption, type);
}

int message_box(Dialog& box, HWND owner, const modern::LocalizedText& text, const modern::LocalizedText& caption,
                UINT type) {
    const MessageBoxStyle style = message_box_style(type);
    MessageDialogOptions options;
    options.title = caption;
    options.message = text;
    options.owner = owner;
    options.icon = style.icon;
    options.buttons = style.buttons;
    options.default_result = static_cast<DialogResult>(dialog_buttons(style.buttons)[style.default_index].id);
    return show_message_dialog(box, options);
}

}  // namespace win32_ui::scaffold
