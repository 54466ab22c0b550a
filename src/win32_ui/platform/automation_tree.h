// The automation layer's own copy of a semantics snapshot, which UI Automation threads read
// without touching views: flat node records by id, the comparison of two copies into the
// events to raise, and the role and pattern tables of the elements.
#pragma once

#include "compat/win32_compat.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "win32_ui/graphics/geometry.h"
#include "win32_ui/modern/semantics.h"

namespace win32_ui::modern {
class SemanticsSnapshot;
}

namespace win32_ui::platform::windows::accessibility {

// One element below the window: a copy of a snapshot node with its links as ids.
struct AutomationNode {
    std::uint64_t id = 0;         // the view's id
    std::uint64_t parent_id = 0;  // 0: a top-level node
    ui::graphics::Rect bounds;    // root DIPs
    modern::Semantics semantics;
    std::vector<std::uint64_t> child_ids;  // in snapshot order
    HWND native_window = nullptr;          // the hosted control's own window, when the node hosts one
};

struct AutomationTree {
    std::uint64_t generation = 0;  // of the snapshot it was built from
    std::vector<std::uint64_t> top_level_ids;
    std::unordered_map<std::uint64_t, AutomationNode> nodes;

    const AutomationNode* find(std::uint64_t id) const;
};

// A repeated id keeps its first record. UI thread only: the native windows are read from the
// snapshot's views.
AutomationTree flatten_semantics(const modern::SemanticsSnapshot& snapshot);

// A property value of a change event: bool, VT_I4, VT_R8 or text.
using AutomationValue = std::variant<bool, std::int32_t, double, std::wstring>;

// False, leaving `variant` empty, when a text cannot be allocated.
bool to_variant(const AutomationValue& value, VARIANT& variant);

struct PropertyChange {
    std::uint64_t element_id = 0;
    PROPERTYID property_id = 0;
    AutomationValue old_value;
    AutomationValue new_value;
};

// What changed between two trees, in the order the events are raised.
struct AutomationChangeSet {
    bool has_changes = false;  // false when there was nothing to compare with
    bool structure_changed = false;
    bool layout_changed = false;
    std::uint64_t old_focus_id = 0;  // 0: none
    std::uint64_t new_focus_id = 0;
    std::vector<PropertyChange> property_changes;
};

// The first refresh after attaching (`old_valid` false) compares nothing.
AutomationChangeSet diff_automation_trees(const AutomationTree& old_tree, const AutomationTree& new_tree,
                                          bool old_valid);
// The node with the focused flag; 0 when none.
std::uint64_t find_focused_id(const AutomationTree& tree);

// "win32_ui." and the role's name; the View class for roles outside the table.
const wchar_t* role_class_name(modern::SemanticsRole role);
CONTROLTYPEID role_control_type(modern::SemanticsRole role);

// A node's runtime id: "append to the window's", then the low and the high 32 bits of its id.
std::array<std::int32_t, 3> runtime_id_of(std::uint64_t element_id);

// Whether GetPatternProvider answers the pattern for an element with these semantics.
bool supports_pattern(const modern::Semantics& semantics, PATTERNID pattern);
// The IsReadOnly of both the Value and RangeValue patterns.
bool is_read_only(const modern::Semantics& semantics);

}  // namespace win32_ui::platform::windows::accessibility
