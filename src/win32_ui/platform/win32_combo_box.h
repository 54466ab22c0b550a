// The hosted drop-down list: a system "COMBOBOX" child (a fixed list, owner-drawn) with the
// framework's themed face, a framework copy of its items and selection, and events for the
// user's choice and the list opening and closing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32_ui/platform/win32_native_host.h"

namespace win32_ui::modern {

// The window's selection wins while it exists; the stored items and selection fill a window
// made later. Only the user's choice raises an event, never set_items or select. Owned by its
// parent group; UI thread only.
class Win32ComboBox final : public Win32NativeHost {
public:
    explicit Win32ComboBox(std::int32_t control_id);

    // Resets the selection to none, even when the new list holds the selected text.
    void set_items(std::vector<std::wstring> items);
    const std::vector<std::wstring>& items() const noexcept { return items_; }
    // -1 clears the selection; false for an index outside -1 .. count - 1 or one the window
    // refuses, changing nothing.
    bool select(int index);
    int selection() const;  // -1 for none
    std::wstring selected_text() const;
    std::int32_t item_height() const noexcept { return item_height_; }  // DIPs of the closed box
    // Called with the new index when the user chooses an item.
    Win32ComboBox& on_selection_changed(std::function<void(int index)> handler);
    bool holds_keys() const override;  // while its list is open

protected:
    void describe_semantics(Semantics& semantics) const override;
    bool perform_semantics_action(const SemanticsActionRequest& request) override;
    HWND create_window(HWND parent) override;
    void apply_style(const ui::graphics::Palette& palette) override;
    void fit_height(float arranged_height, const ui::graphics::Palette& palette) override;
    bool translate_notification(const platform::NativeNotification& notification, Event& event) override;
    // At least 160 DIPs: the window holds the open list below the field.
    float window_height(float arranged_height) const override;
    std::uint32_t native_traits() const override;

private:
    std::vector<std::wstring> items_;
    int selection_ = -1;
    std::int32_t item_height_ = 32;  // DIPs
};

}  // namespace win32_ui::modern
