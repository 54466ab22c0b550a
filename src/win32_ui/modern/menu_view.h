// The menu: a card-backed column of command, check and radio items with fixed row heights,
// separators as gaps, trailing shortcut texts and Up/Down navigation that wraps around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win32_ui/modern/compound_view.h"
#include "win32_ui/modern/interactive.h"

namespace win32_ui::modern {

enum class MenuItemKind : std::uint32_t {
    command = 0,
    check = 1,
    radio = 2,
};

// One line of a menu. A separator is a gap: its other fields are ignored.
struct MenuEntry {
    std::uint32_t id = 0;  // handed to the selection callback; the item's command id
    std::wstring label;
    MenuItemKind kind = MenuItemKind::command;
    bool checked = false;
    bool enabled = true;
    std::wstring shortcut;  // shown and announced; binds no key
    bool separator = false;
};

// DIPs. The menu raises the width and item height to at least 1 and the separator height
// and padding to at least 0 (NaN becomes that minimum).
struct MenuLayout {
    float width = 260;
    float item_height = 38;
    float separator_height = 10;
    float padding = 6;  // between the card edge and the rows, on every side
};

// One row of a menu. Owned by its menu's grid; UI thread only.
class MenuItem : public Interactive {
public:
    MenuItem(std::uint32_t id, std::wstring label, bool checked);

    MenuItem& set_kind(MenuItemKind kind);
    MenuItem& set_shortcut(std::wstring shortcut);
    MenuItem& on_invoked(std::function<void()> handler);  // handlers accumulate
    bool focus(FocusOrigin origin) { return request_focus(origin); }

    MenuItemKind item_kind() const noexcept { return kind_; }
    const std::wstring& shortcut() const noexcept { return shortcut_; }

    // Also resolves the words that announce the shortcut from the context's bundle; until the
    // first call, and for a key the bundle lacks, they are the built-in English.
    void relocalize(const LocalizationContext& context) override;

protected:
    void draw_content(PaintContext& context) override;
    void describe_semantics(Semantics& semantics) const override;

private:
    void draw_indicator(PaintContext& context, const ui::graphics::CanvasRect& content, ui::graphics::Color text,
                        bool highlighted, float checked);

    MenuItemKind kind_ = MenuItemKind::radio;
    std::wstring shortcut_;
    std::wstring shortcut_announcement_;  // with {0} for the shortcut
    std::wstring help_separator_;         // between help texts
};

// Choosing an item (pointer, Enter or Space on the focused item, or an accessibility invoke)
// calls on_select with the entry's id during event dispatch; on_select may destroy the menu.
// Closing the popup that shows it is the host's business. Owned by its parent group (or the
// popup's host); UI thread only.
class MenuView : public CompoundView {
public:
    MenuView(std::vector<MenuEntry> entries, std::function<void(std::uint32_t id)> on_select, MenuLayout layout);
    ~MenuView() override;

    // {layout width, total row height plus twice the padding (at least 1)}.
    ui::graphics::Size preferred_size() const noexcept;
    const MenuLayout& layout() const noexcept { return layout_; }
    std::size_t item_count() const noexcept { return items_.size(); }
    MenuItem* item_at(std::size_t index) const noexcept;  // null out of range
    // Focuses the first enabled item that accepts keyboard focus; false when none did.
    bool focus_first_item();

private:
    void move_focus(KeyEvent& event);

    MenuLayout layout_;
    float total_height_ = 0;        // DIPs
    std::vector<MenuItem*> items_;  // entry order, separators skipped; not owned
};

}  // namespace win32_ui::modern
