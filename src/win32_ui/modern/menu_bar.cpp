// The menu bar: its buttons, its one Tab stop and the keys that move among its buttons.
#include "win32_ui/modern/menu_bar.h"

#include <utility>
#include <vector>

namespace win32_ui::modern {

// A flat button that leaves the focus where it is when clicked and is a Tab stop only while
// its bar says so.
class MenuBar::MenuButton final : public Button {
public:
    MenuButton(std::uint32_t command_id, std::wstring text) : Button(command_id, std::move(text)) {
        set_flat(true);
        set_focus_on_press(false);
    }

    bool in_tab_order() const override {
        const auto* const bar = dynamic_cast<const MenuBar*>(parent());
        return bar == nullptr || bar->tab_stop() == this;
    }

protected:
    void on_state_changed(DrawableState previous, DrawableState current) override {
        Button::on_state_changed(previous, current);
        const bool gained = (current & ui::graphics::drawable_state::focused) != 0 &&
                            (previous & ui::graphics::drawable_state::focused) == 0;
        if (auto* const bar = dynamic_cast<MenuBar*>(parent()); gained && bar != nullptr) {
            bar->on_button_focused(*this);
        }
    }
};

MenuBar::MenuBar(float gap) : GridPanel({}, {layout::GridTrack::star(1)}, gap, 0.0f) {
    add_key_handler(RoutingPhase::tunnel, [this](KeyEvent& event) { move_among_buttons(event); });
}

Button& MenuBar::add_menu(std::uint32_t command_id, std::wstring text, float width) {
    // A grid without columns has one star column, which the first button replaces.
    std::vector<layout::GridTrack> tracks = child_count() > 0 ? columns() : std::vector<layout::GridTrack>{};
    tracks.push_back(layout::GridTrack::fixed(width));
    set_columns(std::move(tracks));
    View* const added =
        add_child(std::make_unique<MenuButton>(command_id, std::move(text)), GridCell{child_count(), 0});
    return static_cast<Button&>(*added);
}

View* MenuBar::tab_stop() const {
    View* first = nullptr;
    View* last = nullptr;
    View* focused = nullptr;
    for_each_child([&](View& button) {
        if (!button.is_focusable()) {
            return;
        }
        first = first != nullptr ? first : &button;
        last = &button == last_focused_ ? &button : last;
        focused = button.is_focused() ? &button : focused;
    });
    if (focused != nullptr) {
        return focused;
    }
    return last != nullptr ? last : first;
}

bool MenuBar::focus_first_button(FocusOrigin origin) {
    View* const first = outermost(false);
    return first != nullptr && first->request_focus(origin);
}

bool MenuBar::holds_focus() const {
    bool held = false;
    for_each_child([&held](View& button) { held = held || button.is_focused(); });
    return held;
}

MenuBar* MenuBar::of(View* view) noexcept {
    for (; view != nullptr; view = view->parent()) {
        if (auto* const bar = dynamic_cast<MenuBar*>(view)) {
            return bar;
        }
    }
    return nullptr;
}

MenuBar* MenuBar::find(View& root) {
    if (root.layout_params().visibility != layout::Visibility::visible) {
        return nullptr;
    }
    if (auto* const bar = dynamic_cast<MenuBar*>(&root)) {
        return bar;
    }
    MenuBar* found = nullptr;
    root.for_each_child([&found](View& child) { found = found != nullptr ? found : find(child); });
    return found;
}

View* MenuBar::neighbour(const View& from, bool forward) const {
    std::vector<View*> buttons;
    std::size_t position = 0;
    for_each_child([&](View& button) {
        if (&button == &from) {
            position = buttons.size();
        }
        if (&button == &from || button.is_focusable()) {
            buttons.push_back(&button);
        }
    });
    const std::size_t count = buttons.size();
    if (count < 2) {
        return nullptr;
    }
    return buttons[(position + (forward ? 1 : count - 1)) % count];
}

View* MenuBar::outermost(bool last) const {
    View* found = nullptr;
    for_each_child([&](View& button) {
        if (button.is_focusable() && (last || found == nullptr)) {
            found = &button;
        }
    });
    return found;
}

void MenuBar::move_among_buttons(KeyEvent& event) {
    if (event.kind != KeyEventKind::key_down || event.modifiers != 0 || event.target == nullptr ||
        event.target->parent() != this) {
        return;
    }
    switch (event.key) {
    case Key::left:
    case Key::right:
        if (View* const next = neighbour(*event.target, event.key == Key::right)) {
            next->request_focus(FocusOrigin::keyboard);
        }
        break;
    case Key::home:
    case Key::end:
        if (View* const end = outermost(event.key == Key::end)) {
            end->request_focus(FocusOrigin::keyboard);
        }
        break;
    case Key::down:
        // Down opens the button's menu, as on a menu bar.
        if (auto* const button = dynamic_cast<Interactive*>(event.target);
            button != nullptr && !is_auto_repeat(event)) {
            button->activate(InputOrigin::keyboard);
        }
        break;
    default: return;
    }
    event.handled = true;
}

}  // namespace win32_ui::modern
