// What a view tells the accessibility layer about itself, and the actions that layer may ask
// it to perform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace win32_ui::modern {

enum class SemanticsRole : std::uint32_t {
    view = 0,
    group = 1,
    text = 2,
    image = 3,
    button = 4,
    switch_control = 5,
    check_box = 6,
    radio_button = 7,
    slider = 8,
    edit = 9,
    combo_box = 10,
    status = 11,
    loading_indicator = 12,
    separator = 13,
    table = 14,
    table_row = 15,
    table_column_header = 16,
    table_cell = 17,
    tree = 18,
    tree_item = 19,
    native_host = 20,
};

using SemanticsActions = std::uint32_t;

namespace semantics_action {
inline constexpr SemanticsActions invoke = 1;
inline constexpr SemanticsActions toggle = 2;
inline constexpr SemanticsActions set_range_value = 4;
inline constexpr SemanticsActions set_value = 8;
inline constexpr SemanticsActions focus = 16;
inline constexpr SemanticsActions select = 32;
inline constexpr SemanticsActions expand = 64;
inline constexpr SemanticsActions collapse = 128;
}  // namespace semantics_action

// Filled by View::semantics for one view; a plain value.
struct Semantics {
    SemanticsRole role = SemanticsRole::view;
    std::wstring name;
    std::wstring help_text;
    std::wstring value;
    std::optional<bool> toggle_state;
    std::optional<bool> expanded;
    double range_minimum = 0;
    double range_maximum = 0;
    double range_value = 0;
    double range_step = 0;
    bool has_range = false;
    SemanticsActions actions = 0;
    bool included = false;  // the view is a node of the accessibility tree
    bool hides_children = false;
    bool enabled = false;
    bool focusable = false;
    bool focused = false;
    bool selected = false;
    bool read_only = false;
    bool native = false;  // the node of a hosted native control

    Semantics& add_actions(SemanticsActions bits) noexcept {
        actions |= bits;
        return *this;
    }
    bool has_action(SemanticsActions bits) const noexcept { return (actions & bits) != 0; }
};

// One request of the accessibility layer to act on a view.
struct SemanticsActionRequest {
    SemanticsActions action = 0;  // one bit, or 0
    double value = 0;             // for set_range_value
    std::wstring text;            // for set_value
};

}  // namespace win32_ui::modern
